#pragma once

// The vector paths of the decoder, written once over an instruction set's
// lanes of bytes. A round takes `lanes` stream bytes as byte lanes: the level
// after each code j of every lane at once (one vector per j, from tables
// looked up by nibble), the level before each lane by a running sum of the
// bytes' moves, then each lane's eight levels stored side by side. A lane set
// L gives:
//   Vector, lanes; Table, table(bytes) of 16 bytes, look_up(table, index)
//   of each lane's index 0..15;
//   load(p) of `lanes` bytes; splat(x); add, subtract, bit_and (modulo 256);
//   high_nibbles(v): each byte shifted down by 4;
//   running_sums(v): lane i the sum of lanes 0..i;
//   spread_last(v): every lane the last lane; first(v): lane 0;
//   store_levels(out, after): lane i of after[0..7] to out[8i .. 8i + 7].

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "expand_paths.h"
#include "instruction_sets.h"

namespace dm::lane_expansion {

// The lane set of each instruction set, in delta_decoder_<set>.cpp.
template <InstructionSet set>
struct Lanes;

// Level after code j (0..3) of a nibble, relative to the level before it:
// 2 * (rises among codes 0..j) - (j + 1), modulo 256.
inline constexpr std::array<std::array<std::uint8_t, 16>, 4> nibble_levels = [] {
    std::array<std::array<std::uint8_t, 16>, 4> tables{};
    for (unsigned j = 0; j < 4; ++j) {
        for (unsigned nibble = 0; nibble < 16; ++nibble) {
            const int rises = std::popcount(nibble & ((2U << j) - 1));
            tables[j][nibble] = static_cast<std::uint8_t>(2 * rises - static_cast<int>(j + 1));
        }
    }
    return tables;
}();

// An ExpandFunction (expand_paths.h): rounds of lanes, then the rest serially.
template <class L>
std::uint8_t expand(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t start,
                    std::uint8_t* levels_after) {
    using Vector = typename L::Vector;
    const typename L::Table tables[4] = {L::table(nibble_levels[0].data()), L::table(nibble_levels[1].data()),
                                         L::table(nibble_levels[2].data()), L::table(nibble_levels[3].data())};
    const Vector low_nibble = L::splat(0x0F);
    Vector level = L::splat(start);
    std::uint8_t* out = levels_after;
    std::size_t k = 0;
    for (; k + L::lanes <= stream_length; k += L::lanes, out += 8 * L::lanes) {
        const Vector codes = L::load(stream + k);
        const Vector low = L::bit_and(codes, low_nibble);
        const Vector high = L::high_nibbles(codes);
        Vector after[8];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            after[j] = L::look_up(tables[j], low);
        }
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            after[4 + j] = L::add(after[3], L::look_up(tables[j], high));
        }
        const Vector move = after[7];
        const Vector reached = L::running_sums(move);
        const Vector before = L::add(level, L::subtract(reached, move));
        level = L::add(level, L::spread_last(reached));
#pragma GCC unroll 8
        for (Vector& column : after) {
            column = L::add(before, column);
        }
        L::store_levels(out, after);
    }
    return expand_from(stream + k, stream_length - k, L::first(level), out);
}

}  // namespace dm::lane_expansion

namespace dm {

template <InstructionSet set>
std::uint8_t expand_in(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t level,
                       std::uint8_t* levels_after) {
    return lane_expansion::expand<lane_expansion::Lanes<set>>(stream, stream_length, level, levels_after);
}

}  // namespace dm
