#pragma once

// A recording (mono float samples at the playing rate) to the sample file
// or the stream that plays it best, and how closely a stream follows it.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "recording_levels.h"
#include "search_rounds.h"

namespace dm::recording {

enum class Method { pack, samples, recording };

struct Quality {
    std::size_t compared = 0;
    std::uint64_t signal_energy = 0;  // in (1/16 unit)^2
    std::uint64_t error_energy = 0;
    std::size_t overloaded = 0;
    int largest_gap = 0;  // in 1/16 unit
};

// Whether a has the higher SNR: signal / error compared exactly.
bool better(const Quality& a, const Quality& b);

double snr_db(const Quality& quality);

// The largest magnitude of the samples, or nothing when one is not finite.
std::optional<float> peak_of(const float* samples, std::size_t sample_count);

void prepare(const float* samples, std::size_t sample_count, double scale, std::int8_t* prepared);

// Level k of the stream's staircase against sample k - 1, for the
// packed_length(sample_count) bytes of `stream`; sample_count at least 8.
Quality measure(const float* samples, std::size_t sample_count, double scale, const std::uint8_t* stream);

std::size_t encode_work_length(std::size_t sample_count, Method method);

// Writes packed_length(sample_count) bytes of stream, with
// encode_work_length bytes of work, and measures it.
Quality encode(const float* samples, std::size_t sample_count, double scale, Method method, std::uint8_t* stream,
               void* work);

struct Found {
    int gain = no_gain;
    Quality quality;
    unsigned tries = 0;
    int tried_gains[most_tries] = {};
    Quality tried[most_tries] = {};
};

std::size_t search_work_length(std::size_t sample_count, Method method);

// Told after each encode of a search how many are done; a null call is
// told nothing.
struct Tried {
    void (*call)(void* context, unsigned tries) = nullptr;
    void* context = nullptr;
};

// Writes the stream of the gain with the best SNR, for samples of this peak
// and at least 8 of them.
Found search(const float* samples, std::size_t sample_count, float peak, Method method, std::uint8_t* stream,
             void* work, Tried told = {});

}  // namespace dm::recording
