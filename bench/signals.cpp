/*
 * Makes test samples one byte at a time. Cutting the output into several calls changes nothing,
 * because fill only repeats next_sample and all progress is held in the generator's members. The
 * two tones are tabulated at construction and walked by separate phases, while noise, uniform
 * bytes and run lengths draw on one random state.
 */
#include "signals.h"

#include <cmath>

namespace bench {
namespace {

constexpr double pi = 3.14159265358979323846;

// One period of a sine of the given amplitude, so that samples need no sin().
std::vector<int> tone(std::size_t period, double amplitude) {
    std::vector<int> values(period);
    for (std::size_t i = 0; i < period; ++i) {
        const double phase = 2 * pi * static_cast<double>(i) / static_cast<double>(period);
        values[i] = static_cast<int>(std::lround(amplitude * std::sin(phase)));
    }
    return values;
}

std::size_t advance(std::size_t phase, std::size_t period) { return phase + 1 == period ? 0 : phase + 1; }

}  // namespace

const char* signal_name(Signal signal) {
    switch (signal) {
        case Signal::AudioLike:
            return "audio";
        case Signal::UniformRandom:
            return "uniform";
        case Signal::ExtremeRuns:
            return "extremes";
    }
    return "";
}

std::optional<Signal> signal_named(std::string_view name) {
    for (const Signal signal : all_signals) {
        if (name == signal_name(signal)) {
            return signal;
        }
    }
    return std::nullopt;
}

// 100 Hz and 630 Hz at 44.1 kHz, together beyond full scale now and then.
SignalGenerator::SignalGenerator(Signal signal, std::uint64_t seed)
    : signal_(signal), state_(seed | 1), low_tone_(tone(441, 90)), high_tone_(tone(70, 45)) {}

// xorshift64*: fast, and the same on every platform.
std::uint64_t SignalGenerator::next_random() {
    // A zero state would stay zero through these shifts; the constructor's seed | 1 rules that
    // out. It also makes seeds 2 and 3 give the same samples.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DU;
}

std::uint8_t SignalGenerator::next_sample() {
    switch (signal_) {
        case Signal::AudioLike: {
            const int noise = static_cast<int>(next_random() >> 59) - 16;  // -16..15
            // The sum can reach 90 + 45 + 15 = 150, so it is clipped before the cast; unclipped,
            // 150 would become the byte for -106.
            const int value = low_tone_[low_phase_] + high_tone_[high_phase_] + noise;
            low_phase_ = advance(low_phase_, low_tone_.size());
            high_phase_ = advance(high_phase_, high_tone_.size());
            return static_cast<std::uint8_t>(value < -128 ? -128 : value > 127 ? 127 : value);
        }
        case Signal::UniformRandom:
            return static_cast<std::uint8_t>(next_random() >> 56);
        case Signal::ExtremeRuns:
            if (run_left_ == 0) {
                // The remainder is 0 to 15360, so a run lasts 1024 to 16384 samples. The flip also
                // precedes the first sample, and run_high_ starts false, so the signal opens with
                // 127.
                run_left_ = 1024 + next_random() % 15361;
                run_high_ = !run_high_;
            }
            --run_left_;
            return run_high_ ? 0x7F : 0x80;
    }
    return 0;
}

void SignalGenerator::fill(std::uint8_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = next_sample();
    }
}

}  // namespace bench
