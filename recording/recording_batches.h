#pragma once

// The vector paths of the recording, written once: a lane set of doubles
// turns a batch of samples into fine levels, loops that the compiler makes
// vector ones for the instruction set of the file that instantiates them do
// the integers, and the converters' paths of that set do the rest: the
// encoder's packs a batch of prepared samples, the decoder's expands a batch
// of codes into levels modulo 256. The levels are the portable code's
// operations in IEEE doubles, without fused ones, so their bits are the same.
// A lane set L gives:
//   Doubles, lanes; load(p) of `lanes` floats; splat(x); multiply, min, max;
//   store_floor(out, d): the floor of each lane as an int32_t (what
//   fine_level_of's truncation, less one where it rounded up, gives).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "expand_paths.h"
#include "instruction_sets.h"
#include "pack_paths.h"
#include "recording_levels.h"
#include "recording_paths.h"

namespace dm::recording::batches {

// The lane set of each instruction set, in recording_<set>.cpp.
template <InstructionSet set>
struct Lanes;

// One double at a time, for processors with no vectors of them.
struct SingleLane {
    using Doubles = double;
    static constexpr std::size_t lanes = 1;
    static Doubles load(const float* samples) { return static_cast<double>(*samples); }
    static Doubles splat(double value) { return value; }
    static Doubles multiply(Doubles a, Doubles b) { return a * b; }
    static Doubles min(Doubles a, Doubles b) { return std::min(a, b); }
    static Doubles max(Doubles a, Doubles b) { return std::max(a, b); }
    static void store_floor(std::int32_t* fine, Doubles d) { *fine = static_cast<std::int32_t>(std::floor(d)); }
};

// Samples measured at a time: their targets and levels stay in the first
// level of cache.
constexpr std::size_t measure_batch = 1024;

// Codes whose levels are taken from the one level before them: a level is
// then less than 128 from it, so the difference of their bytes is the move.
constexpr std::size_t stretch = 64;

// Levels past this may give gaps that 32 bits do not hold: a batch that may
// reach one is measured one sample at a time.
constexpr int farthest_level = (1 << 27) - 256;

// Samples prepared and packed at a time: an odd count of blocks of 64 for
// each of the encoder's lanes (16, or 32 with AVX2), as its lane tracking
// takes them. Of longer stretches a smaller part is done again once their
// two tracks meet; 17 blocks keep the batch within 34 KiB of the stack.
constexpr std::size_t pack_batch(InstructionSet set) {
    const std::size_t lanes = set == InstructionSet::avx2 ? 32 : 16;
    return lanes * 64 * 17;
}

// fine_level_of of each of `count` samples.
template <class L>
void fine_levels(const float* samples, std::size_t count, double scale, std::int32_t* fine) {
    const typename L::Doubles scales = L::splat(scale);
    const typename L::Doubles lowest = L::splat(-128.0);
    const typename L::Doubles highest = L::splat(128.0);
    const typename L::Doubles fine_steps = L::splat(256.0);
    std::size_t k = 0;
    for (; k + L::lanes <= count; k += L::lanes) {
        const typename L::Doubles level = L::multiply(L::load(samples + k), scales);
        L::store_floor(fine + k, L::multiply(L::max(lowest, L::min(level, highest)), fine_steps));
    }
    for (; k < count; ++k) {
        fine[k] = fine_level_of(samples[k], scale);
    }
}

inline std::int8_t move_between(std::uint8_t before, std::uint8_t after) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(after - before));
}

// Adds to `quality` the gaps of `count` targets (overwritten) against the
// levels whose bytes are `wrapped`, the first after `level`; returns the last.
inline int tally(std::int32_t* targets, const std::uint8_t* wrapped, std::size_t count, int level, Quality& quality) {
    std::uint64_t signal = 0;
    for (std::size_t k = 0; k < count; ++k) {
        signal += static_cast<std::uint64_t>(targets[k] * targets[k]);
    }
    std::uint8_t before = static_cast<std::uint8_t>(level);
    for (std::size_t first = 0; first < count; first += stretch) {
        const std::size_t length = std::min(stretch, count - first);
        for (std::size_t k = 0; k < length; ++k) {
            targets[first + k] -= 16 * (level + move_between(before, wrapped[first + k]));
        }
        const std::uint8_t last = wrapped[first + length - 1];
        level += move_between(before, last);
        before = last;
    }
    // Magnitudes squared unsigned, which every set multiplies into 64 bits.
    std::uint64_t error = 0;
    std::uint32_t overloaded = 0;
    std::uint32_t largest = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::int32_t gap = targets[k];
        const std::uint32_t magnitude = static_cast<std::uint32_t>(gap < 0 ? -gap : gap);
        error += static_cast<std::uint64_t>(magnitude) * magnitude;
        overloaded += magnitude > 16 ? 1U : 0U;
        largest = std::max(largest, magnitude);
    }
    quality.signal_energy += signal;
    quality.error_energy += error;
    quality.overloaded += overloaded;
    quality.largest_gap = std::max(quality.largest_gap, static_cast<int>(largest));
    return level;
}

template <InstructionSet set>
void prepare(const float* samples, std::size_t count, double scale, std::int8_t* prepared) {
    std::int32_t fine[measure_batch];
    for (std::size_t first = 0; first < count; first += measure_batch) {
        const std::size_t length = std::min(measure_batch, count - first);
        fine_levels<Lanes<set>>(samples + first, length, scale, fine);
        for (std::size_t k = 0; k < length; ++k) {
            prepared[first + k] = static_cast<std::int8_t>(prepared_of_fine(fine[k]));
        }
    }
}

template <InstructionSet set>
int measure(const float* samples, std::size_t count, double scale, const std::uint8_t* stream, int level,
            Quality& quality) {
    const ExpandFunction listed = expand_paths().find(set);
    const ExpandFunction expand = listed != nullptr ? listed : expand_from;
    std::int32_t targets[measure_batch];
    std::uint8_t wrapped[measure_batch];
    for (std::size_t first = 0; first < count; first += measure_batch) {
        const std::size_t length = std::min(measure_batch, count - first);
        if (std::abs(level) > farthest_level - static_cast<int>(measure_batch)) {
            level = measure_serially(samples + first, length, scale, stream + first / 8, level, quality);
            continue;
        }
        fine_levels<Lanes<set>>(samples + first, length, scale, targets);
        for (std::size_t k = 0; k < length; ++k) {
            targets[k] = target_of_fine(targets[k]);
        }
        expand(stream + first / 8, length / 8, static_cast<std::uint8_t>(level), wrapped);
        level = tally(targets, wrapped, length, level, quality);
    }
    return level;
}

template <InstructionSet set>
int pack_and_measure(const float* samples, std::size_t count, double scale, int level, std::uint8_t* stream,
                     Quality& quality) {
    const PackFunction listed = pack_paths().find(set);
    const PackFunction pack = listed != nullptr ? listed : pack_serially;
    std::int8_t prepared[pack_batch(set)];
    for (std::size_t first = 0; first < count; first += pack_batch(set)) {
        const std::size_t length = std::min(pack_batch(set), count - first);
        batches::prepare<set>(samples + first, length, scale, prepared);
        const int after = pack(reinterpret_cast<const std::uint8_t*>(prepared), length, level, stream + first / 8);
        batches::measure<set>(samples + first, length, scale, stream + first / 8, level, quality);
        level = after;
    }
    return level;
}

}  // namespace dm::recording::batches

namespace dm::recording {

template <InstructionSet set>
void prepare_in(const float* samples, std::size_t count, double scale, std::int8_t* prepared) {
    batches::prepare<set>(samples, count, scale, prepared);
}

template <InstructionSet set>
int measure_in(const float* samples, std::size_t count, double scale, const std::uint8_t* stream, int level,
               Quality& quality) {
    return batches::measure<set>(samples, count, scale, stream, level, quality);
}

template <InstructionSet set>
int pack_and_measure_in(const float* samples, std::size_t count, double scale, int level, std::uint8_t* stream,
                        Quality& quality) {
    return batches::pack_and_measure<set>(samples, count, scale, level, stream, quality);
}

}  // namespace dm::recording
