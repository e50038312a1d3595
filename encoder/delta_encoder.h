#pragma once

#include <cstddef>
#include <cstdint>

namespace dm {

// Bytes of delta stream for `sample_count` samples: one per whole group of
// eight; the codes of the last sample_count % 8 samples are not stored.
constexpr std::size_t packed_length(std::size_t sample_count) { return sample_count / 8; }

// Follows the samples (signed 8-bit) with a level that starts at 0 and moves
// one unit per sample, and writes each move as a step code (1 rise, 0 fall),
// eight to a byte, least significant bit first, into `packed`
// (packed_length(sample_count) bytes).
void pack_delta_stream(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed);

}  // namespace dm
