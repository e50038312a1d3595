#pragma once

#include <cstddef>
#include <cstdint>

#include "instruction_sets.h"
#include "path_table.h"
#include "recording.h"

namespace dm::recording {

// Writes the prepared sample of each of `count` samples at `scale`.
using PrepareFunction = void (*)(const float* samples, std::size_t count, double scale, std::int8_t* prepared);

// Adds to `quality` the gaps of `count` samples (a multiple of 8) at `scale`
// against the levels of the count / 8 bytes of codes of `stream` followed
// from `level`, and returns the level after them; `compared` is the caller's.
using MeasureFunction = int (*)(const float* samples, std::size_t count, double scale, const std::uint8_t* stream,
                                int level, Quality& quality);

// Writes the codes of DMPACK's rule on the prepared samples of `count`
// samples (a multiple of 8), followed from `level` (even), to `stream`, adds
// their gaps to `quality` as a MeasureFunction does, and returns the level
// after them.
using PackMeasureFunction = int (*)(const float* samples, std::size_t count, double scale, int level,
                                    std::uint8_t* stream, Quality& quality);

// Built once, in the order of instruction_sets.h; prepare, measure and
// encode with DMPACK's rule run the chosen ones.
const PathTable<PrepareFunction>& prepare_paths();
const PathTable<MeasureFunction>& measure_paths();
const PathTable<PackMeasureFunction>& pack_measure_paths();

// The portable MeasureFunction, one sample at a time, which the vector paths
// take where a level strays too far for their integers.
int measure_serially(const float* samples, std::size_t count, double scale, const std::uint8_t* stream, int level,
                     Quality& quality);

// The paths of each vector instruction set: recording_batches.h's loops
// compiled for that set in recording_<set>.cpp, which instantiates them.
template <InstructionSet set>
void prepare_in(const float* samples, std::size_t count, double scale, std::int8_t* prepared);
template <InstructionSet set>
int measure_in(const float* samples, std::size_t count, double scale, const std::uint8_t* stream, int level,
               Quality& quality);
template <InstructionSet set>
int pack_and_measure_in(const float* samples, std::size_t count, double scale, int level, std::uint8_t* stream,
                        Quality& quality);

}  // namespace dm::recording
