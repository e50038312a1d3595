#pragma once

#include <cstddef>
#include <cstdint>

#include "instruction_sets.h"
#include "path_table.h"

namespace dm {

// How the search bounds its memory: it keeps the decisions of at most
// `longest_block` codes at once, and at most `most_checkpoints` cost vectors
// per level of checkpoints, so that it computes the costs of each code a few
// times over. Tests make them small, so that short inputs cross every kind
// of boundary.
struct BestLimits {
    std::size_t longest_single_pass;  // codes searched in one pass, all their decisions kept
    std::size_t longest_block;        // a multiple of 8, at least longest_single_pass
    std::size_t most_checkpoints;     // at least 2
};

// At most 3 levels of checkpoints, for any size_t count of codes: at most
// 8 MiB of decisions and 48 MiB of cost vectors.
inline constexpr BestLimits best_limits{65536, std::size_t{1} << 19, std::size_t{1} << 15};

std::size_t best_work_length(std::size_t sample_count, const BestLimits& limits);

// Writes what best_delta_stream writes, with a work area of
// best_work_length(sample_count, limits) bytes.
using BestFunction = void (*)(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work,
                              const BestLimits& limits);

// Built once; best_delta_stream runs the chosen one with best_limits, as
// this does.
const PathTable<BestFunction>& best_paths();

// Writes the least-squares stream of a recording's samples at `scale`:
// against their targets, or against their prepared samples, which is
// best_delta_stream of the sample file made from them.
using RecordingFunction = void (*)(const float* samples, std::size_t sample_count, double scale, bool prepared,
                                   std::uint8_t* packed, void* work, const BestLimits& limits);

// In the order of best_paths(), each the same kernel.
const PathTable<RecordingFunction>& best_recording_paths();

// The paths of each instruction set, the portable one included: the search
// over the lane set of best_encoder_<set>.cpp, which instantiates them.
template <InstructionSet set>
void best_bytes_in(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work,
                   const BestLimits& limits);
template <InstructionSet set>
void best_recording_in(const float* samples, std::size_t sample_count, double scale, bool prepared,
                       std::uint8_t* packed, void* work, const BestLimits& limits);

}  // namespace dm
