#pragma once

#include <cstddef>
#include <cstdint>

namespace dm {

// Bytes of work area that best_delta_stream needs for `sample_count` samples:
// 0 below 8 samples, at most 64 MiB for any count.
std::size_t best_work_length(std::size_t sample_count);

// Writes the delta stream of `sample_count` samples (signed 8-bit) into
// `packed` (sample_count / 8 bytes) whose staircase, kept within -128..127,
// has the least sum of squared errors against them; of equal sums, the one
// that rises at the first code where they differ. `work` is
// best_work_length(sample_count) bytes at any alignment.
void best_delta_stream(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work);

}  // namespace dm
