#pragma once

#include <cstddef>
#include <cstdint>

#include "instruction_sets.h"
#include "path_table.h"

namespace dm {

// Writes the level after each step code of `stream`, starting from `level`,
// to `levels_after` (8 bytes per stream byte); returns the last level.
using ExpandFunction = std::uint8_t (*)(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t level,
                                        std::uint8_t* levels_after);

// Built once; expand_delta_stream runs the chosen one, as this does.
const PathTable<ExpandFunction>& expand_paths();

inline void convert_whole(ExpandFunction path, const std::uint8_t* stream, std::size_t stream_length,
                          std::uint8_t* levels) {
    levels[0] = 0;
    path(stream, stream_length, 0, levels + 1);
}

// The portable ExpandFunction, which the vector paths finish with.
std::uint8_t expand_from(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t level,
                         std::uint8_t* levels_after);

// The path of each vector instruction set: lane_expansion::expand over the
// lane set of delta_decoder_<set>.cpp, which instantiates it.
template <InstructionSet set>
std::uint8_t expand_in(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t level,
                       std::uint8_t* levels_after);

}  // namespace dm
