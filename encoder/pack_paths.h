#pragma once

#include <cstddef>
#include <cstdint>

#include "processor.h"

namespace dm {

// Writes the codes of the first sample_count / 8 * 8 samples, followed from
// `level` (even: a byte's codes start at an even count of steps), to `packed`;
// returns the level after them.
using PackFunction = int (*)(const std::uint8_t* samples, std::size_t sample_count, int level, std::uint8_t* packed);

// Whether the level rises on `sample`. A tie falls when the sample is
// positive and rises otherwise, so the level falls exactly when it exceeds
// s - 1 (s > 0) or s; the threshold does not wait for the level.
constexpr bool rises(int level, std::int8_t sample) { return level <= (sample > 0 ? sample - 1 : sample); }

// pack_delta_stream runs the chosen one, as this does.
Paths<PackFunction> pack_paths();

inline void convert_whole(PackFunction path, const std::uint8_t* samples, std::size_t sample_count,
                          std::uint8_t* packed) {
    path(samples, sample_count, 0, packed);
}

}  // namespace dm
