#pragma once

#include <cstddef>
#include <cstdint>

#include "instruction_sets.h"
#include "path_table.h"

namespace dm {

// Writes the codes of the first sample_count / 8 * 8 samples, followed from
// `level` (even: a byte's codes start at an even count of steps), to `packed`;
// returns the level after them.
using PackFunction = int (*)(const std::uint8_t* samples, std::size_t sample_count, int level, std::uint8_t* packed);

// Whether the level rises on `sample`. A tie falls when the sample is
// positive and rises otherwise, so the level falls exactly when it exceeds
// s - 1 (s > 0) or s; the threshold does not wait for the level.
constexpr bool rises(int level, std::int8_t sample) { return level <= (sample > 0 ? sample - 1 : sample); }

// Built once; pack_delta_stream runs the chosen one, as this does.
const PathTable<PackFunction>& pack_paths();

// Tracks `count` samples (a multiple of 8) one at a time from `level`, writes
// their codes and returns the level after them: the portable path, which the
// vector paths finish with.
int pack_serially(const std::uint8_t* samples, std::size_t count, int level, std::uint8_t* packed);

// The path of each vector instruction set: lane_tracking::pack over the lane
// set of delta_encoder_<set>.cpp, which instantiates it.
template <InstructionSet set>
int pack_in(const std::uint8_t* samples, std::size_t sample_count, int level, std::uint8_t* packed);

inline void convert_whole(PackFunction path, const std::uint8_t* samples, std::size_t sample_count,
                          std::uint8_t* packed) {
    path(samples, sample_count, 0, packed);
}

}  // namespace dm
