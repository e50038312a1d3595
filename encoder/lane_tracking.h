#pragma once

// The vector paths of the encoder, written once over an instruction set's
// vector type: `Simd` holds 16 (or twice 16) byte lanes and its operations.
//
// The level is a chain of dependent steps, so the samples are cut into
// stretches followed side by side, one per byte lane. A stretch's true
// starting level is known only once the stretch before it is done, so each
// lane follows two tracks, from the lowest and the highest level the stretch
// can start at (stretches start at even positions, where the level is even).
// Every track in between stays squeezed between those two, and tracks that
// meet never part again: from the block where the two meet the lane's codes
// are exact, and only the steps before it are done again from the true level.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "instruction_sets.h"
#include "pack_paths.h"

namespace dm::lane_tracking {

// The lane set of each instruction set, in delta_encoder_<set>.cpp.
template <InstructionSet set>
struct Lanes;

constexpr int tile_rows = 16;            // a 16x16 byte tile per 128-bit half
constexpr std::size_t block_steps = 64;  // steps of each lane between checks
constexpr std::size_t longest_stretch = 255 * block_steps;
constexpr std::size_t shortest_stretch = 256;
// After this many blocks, a group whose lanes mostly have not met is done
// serially: on inputs that keep the tracks apart the lanes only add work.
constexpr std::size_t patience_blocks = 32;
// Blocks ahead that each lane's samples are fetched: the hardware does not
// follow that many streams at once.
constexpr std::size_t prefetch_blocks = 4;
constexpr int lowest_even_level = -128;
constexpr int highest_even_level = 126;

template <class Simd>
typename Simd::Vector with_first_lane(typename Simd::Vector vector, int value) {
    std::int8_t bytes[Simd::lanes];
    std::memcpy(bytes, &vector, sizeof vector);
    bytes[0] = static_cast<std::int8_t>(value);
    std::memcpy(&vector, bytes, sizeof vector);
    return vector;
}

template <class Simd>
int lane_value(typename Simd::Vector vector, int lane) {
    std::int8_t bytes[Simd::lanes];
    std::memcpy(bytes, &vector, sizeof vector);
    return bytes[lane];
}

// Four rounds of this perfect shuffle transpose a 16x16 byte tile: each round
// rotates the 8-bit (row, column) index left by one bit.
template <class Simd>
[[gnu::always_inline]] inline void transpose(typename Simd::Vector (&rows)[tile_rows]) {
    using Vector = typename Simd::Vector;
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
        Vector shuffled[tile_rows];
#pragma GCC unroll 8
        for (int i = 0; i < tile_rows / 2; ++i) {
            shuffled[2 * i] = Simd::interleave_low(rows[i], rows[i + tile_rows / 2]);
            shuffled[2 * i + 1] = Simd::interleave_high(rows[i], rows[i + tile_rows / 2]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < tile_rows; ++i) {
            rows[i] = shuffled[i];
        }
    }
}

// One step of every track in `level`; returns where it fell.
template <class Simd>
[[gnu::always_inline]] inline typename Simd::Vector step(typename Simd::Vector& level,
                                                         typename Simd::Vector threshold) {
    const typename Simd::Vector fall = Simd::greater(level, threshold);
    level = Simd::add(level, Simd::bit_or(fall, Simd::splat(1)));
    return fall;
}

// One block of 64 steps in every lane: lane r reads `samples + r * stretch`
// and writes its 8 bytes of codes to `packed + r * stretch / 8`. `high` is
// moved too only while some lane's tracks have not met.
template <class Simd, bool follow_high>
[[gnu::always_inline]] inline void run_block(const std::uint8_t* samples, std::size_t stretch, bool fetch_ahead,
                                             typename Simd::Vector& low, typename Simd::Vector& high,
                                             std::uint8_t* packed) {
    using Vector = typename Simd::Vector;
    if (fetch_ahead) {
        for (int lane = 0; lane < Simd::lanes; ++lane) {
            __builtin_prefetch(samples + lane * stretch + prefetch_blocks * block_steps);
        }
    }
    Vector falls[tile_rows];
#pragma GCC unroll 16
    for (Vector& codes : falls) {
        codes = Simd::splat(0);
    }
#pragma GCC unroll 4
    for (std::size_t tile = 0; tile < block_steps / tile_rows; ++tile) {
        Vector thresholds[tile_rows];
#pragma GCC unroll 16
        for (int r = 0; r < tile_rows; ++r) {
            const Vector s = Simd::load_row(samples + r * stretch + tile * tile_rows, stretch);
            // A tie falls when the sample is positive and rises otherwise, so
            // the level falls exactly when it exceeds s - 1 (s > 0) or s.
            thresholds[r] = Simd::add(s, Simd::greater(s, Simd::splat(0)));
        }
        transpose<Simd>(thresholds);
#pragma GCC unroll 16
        for (int t = 0; t < tile_rows; ++t) {
            const Vector fall = step<Simd>(low, thresholds[t]);
            if constexpr (follow_high) {
                step<Simd>(high, thresholds[t]);
            }
            Vector& codes = falls[tile * 2 + t / 8];
            codes = Simd::bit_or(codes, Simd::bit_and(fall, Simd::splat(static_cast<std::int8_t>(1 << (t % 8)))));
        }
    }
    transpose<Simd>(falls);
#pragma GCC unroll 16
    for (int r = 0; r < tile_rows; ++r) {
        Simd::store_codes(packed + r * (stretch / 8), stretch / 8, Simd::bit_xor(falls[r], Simd::splat(-1)));
    }
}

// Runs blocks [first, last) of every lane.
template <class Simd, bool follow_high>
void run_blocks(const std::uint8_t* samples, std::size_t stretch, std::size_t first, std::size_t last,
                typename Simd::Vector& low, typename Simd::Vector& high, std::uint8_t* packed) {
    const std::size_t blocks = stretch / block_steps;
    for (std::size_t block = first; block < last; ++block) {
        run_block<Simd, follow_high>(samples + block * block_steps, stretch, block + prefetch_blocks < blocks, low,
                                     high, packed + block * block_steps / 8);
    }
}

// Packs Simd::lanes stretches of `stretch` samples (a multiple of 64) from
// `level`; returns the level after them.
template <class Simd>
int pack_group(const std::uint8_t* samples, std::size_t stretch, int level, std::uint8_t* packed) {
    using Vector = typename Simd::Vector;
    constexpr int lanes = Simd::lanes;
    const std::size_t blocks = stretch / block_steps;
    // Lane 0 starts where the group does, at the true level.
    Vector low = with_first_lane<Simd>(Simd::splat(lowest_even_level), level);
    Vector high = with_first_lane<Simd>(Simd::splat(highest_even_level), level);

    // Leading steps of each lane to do again from its true starting level.
    std::size_t redo[lanes];
    for (std::size_t& steps : redo) {
        steps = stretch;
    }
    redo[0] = 0;
    const std::uint32_t all_met = lanes == 32 ? 0xFFFFFFFFU : (1U << lanes) - 1;
    std::uint32_t met = 1;
    std::size_t block = 0;
    for (; block < blocks && met != all_met; ++block) {
        run_blocks<Simd, true>(samples, stretch, block, block + 1, low, high, packed);
        const std::uint32_t newly_met = Simd::mask(Simd::equal(low, high)) & ~met;
        met |= newly_met;
        for (int lane = 1; lane < lanes; ++lane) {
            if (((newly_met >> lane) & 1U) != 0) {
                redo[lane] = (block + 1) * block_steps;
            }
        }
        if (block + 1 == patience_blocks && __builtin_popcount(met) <= lanes / 2) {
            return pack_serially(samples, lanes * stretch, level, packed);
        }
    }
    const std::size_t blocks_until_all_met = block;
    run_blocks<Simd, false>(samples, stretch, block, blocks, low, high, packed);

    if (met == all_met) {
        // Each lane ends at a level that does not depend on its start, so
        // every lane's true start is known: lane i starts where lane i - 1
        // ends. The blocks before the last meeting are done again side by side.
        std::int8_t ends[lanes];
        std::memcpy(ends, &low, sizeof low);
        std::int8_t starts[lanes];
        starts[0] = static_cast<std::int8_t>(level);
        std::memcpy(starts + 1, ends, lanes - 1);
        Vector exact;
        std::memcpy(&exact, starts, sizeof exact);
        run_blocks<Simd, false>(samples, stretch, 0, blocks_until_all_met, exact, exact, packed);
        return ends[lanes - 1];
    }
    for (int lane = 0; lane < lanes; ++lane) {
        const std::size_t start = lane * stretch;
        const int redone = pack_serially(samples + start, redo[lane], level, packed + start / 8);
        level = redo[lane] == stretch ? redone : lane_value<Simd>(low, lane);
    }
    return level;
}

// Packs the longest prefix of `count` samples that fills groups of lanes,
// from `level`; returns the level after it and sets `done` to its length.
template <class Simd>
int pack_in_lanes(const std::uint8_t* samples, std::size_t count, int level, std::uint8_t* packed, std::size_t& done) {
    done = 0;
    for (;;) {
        std::size_t stretch = (count - done) / Simd::lanes / block_steps * block_steps;
        if (stretch > longest_stretch) {
            stretch = longest_stretch;
        }
        if (stretch < shortest_stretch) {
            return level;
        }
        // An odd number of blocks keeps the rows of a tile, a stretch apart,
        // out of each other's cache sets.
        if (stretch / block_steps % 2 == 0) {
            stretch -= block_steps;
        }
        level = pack_group<Simd>(samples + done, stretch, level, packed + done / 8);
        done += Simd::lanes * stretch;
    }
}

// A PackFunction (pack_paths.h): groups of lanes, then the rest serially.
template <class Simd>
int pack(const std::uint8_t* samples, std::size_t sample_count, int level, std::uint8_t* packed) {
    const std::size_t coded = sample_count / 8 * 8;
    std::size_t done = 0;
    level = pack_in_lanes<Simd>(samples, coded, level, packed, done);
    return pack_serially(samples + done, coded - done, level, packed + done / 8);
}

}  // namespace dm::lane_tracking

namespace dm {

template <InstructionSet set>
int pack_in(const std::uint8_t* samples, std::size_t sample_count, int level, std::uint8_t* packed) {
    return lane_tracking::pack<lane_tracking::Lanes<set>>(samples, sample_count, level, packed);
}

}  // namespace dm
