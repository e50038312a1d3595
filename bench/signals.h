#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Reproducible sample files for measuring the converters.
namespace bench {

enum class Signal {
    AudioLike,      // two tones and noise, clipped to -128..127
    UniformRandom,  // every byte value equally likely
    ExtremeRuns,    // long runs of 127 and of -128 in turn
};

constexpr Signal all_signals[] = {Signal::AudioLike, Signal::UniformRandom, Signal::ExtremeRuns};

const char* signal_name(Signal signal);
std::optional<Signal> signal_named(std::string_view name);

// Writes the next samples of a signal; the same seed gives the same samples
// however the output is cut into calls.
class SignalGenerator {
public:
    SignalGenerator(Signal signal, std::uint64_t seed);
    void fill(std::uint8_t* samples, std::size_t count);

private:
    std::uint64_t next_random();
    std::uint8_t next_sample();

    Signal signal_;
    std::uint64_t state_;
    std::size_t low_phase_ = 0;
    std::size_t high_phase_ = 0;
    std::size_t run_left_ = 0;
    bool run_high_ = false;
    std::vector<int> low_tone_;
    std::vector<int> high_tone_;
};

}  // namespace bench
