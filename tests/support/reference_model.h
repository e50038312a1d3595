#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reference_loops.h"

// Literal models of the two formats and of the least-squares encoder, one sample or one bit at a time: what the
// converters are checked against, and the yardstick their speed is measured by.
namespace reference {

using Bytes = std::vector<std::uint8_t>;

// The encoder's level after a sample (signed 8-bit) when it held `level`.
inline int next_level(int level, std::uint8_t sample_byte) { return reference_next_level(level, sample_byte); }

// The delta stream of `sample_count` samples into `packed` (sample_count / 8 bytes).
inline void pack(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed) {
    reference_pack(samples, sample_count, packed);
}

// The staircase of a delta stream into `levels` (8 * stream_length + 1 bytes).
inline void expand(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t* levels) {
    reference_expand(stream, stream_length, levels);
}

Bytes pack(const Bytes& samples);
Bytes expand(const Bytes& stream);

// The least-squares delta stream of the samples (sample_count / 8 bytes).
Bytes best(const Bytes& samples);

// E of a stream against the samples it was packed from: the sum of
// (s_{k-1} - L_k)^2 over its codes, its levels L counted without wrapping.
std::uint64_t squared_error(const Bytes& samples, const Bytes& stream);

// The level the encoder holds after each sample (one entry per sample).
std::vector<int> encoder_levels(const Bytes& samples);

// The step code of each sample, 1 for a rise and 0 for a fall.
Bytes step_codes(const Bytes& samples);

// What DMEXPAND rebuilds from the delta stream of a sample file: the starting
// level 0, then the level after each sample that has a step code in the stream.
Bytes staircase(const Bytes& samples);

}  // namespace reference
