// Built where NEON can be had: on every aarch64 processor, and on 32-bit ARM
// with NEON enabled for this file alone, reached only when the processor has it.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "expand_paths.h"

namespace dm {

namespace {

constexpr std::size_t chunk = 16;  // stream bytes per round

// A table of 16 bytes to look up 16 lanes in at once. AArch64 does it in one
// instruction; ARMv7 looks up eight lanes at a time in a pair of 8-byte halves.
#if defined(__aarch64__)
using Table = uint8x16_t;
Table load_table(const std::uint8_t* bytes) { return vld1q_u8(bytes); }
uint8x16_t look_up(Table table, uint8x16_t index) { return vqtbl1q_u8(table, index); }
#else
using Table = uint8x8x2_t;
Table load_table(const std::uint8_t* bytes) { return {{vld1_u8(bytes), vld1_u8(bytes + 8)}}; }
uint8x16_t look_up(Table table, uint8x16_t index) {
    return vcombine_u8(vtbl2_u8(table, vget_low_u8(index)), vtbl2_u8(table, vget_high_u8(index)));
}
#endif

// Level after code j (0..3) of a nibble, relative to the level before it:
// 2 * (rises among codes 0..j) - (j + 1). A table per j, for table lookups.
template <int j>
Table nibble_levels() {
    std::uint8_t table[16];
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
        const int rises = __builtin_popcount(nibble & ((2U << j) - 1));
        table[nibble] = static_cast<std::uint8_t>(2 * rises - (j + 1));
    }
    return load_table(table);
}

// Lane i of the result is lane i - n of v; the lowest n lanes are 0.
template <int n>
uint8x16_t shift_lanes_up(uint8x16_t v) {
    return vextq_u8(vdupq_n_u8(0), v, 16 - n);
}

}  // namespace

// A round takes 16 stream bytes as 16 byte lanes: the level after each code j
// is worked out for all lanes at once (one vector per j, from tables indexed
// by nibble), the level before each lane by a prefix sum of the bytes' moves,
// and interleaving stores put each lane's eight levels side by side.
std::uint8_t expand_delta_stream_neon(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t start,
                                      std::uint8_t* levels_after) {
    const Table tables[4] = {nibble_levels<0>(), nibble_levels<1>(), nibble_levels<2>(), nibble_levels<3>()};
    const uint8x16_t low_nibble = vdupq_n_u8(0x0F);
    uint8x16_t level = vdupq_n_u8(start);
    std::uint8_t* out = levels_after;
    std::size_t k = 0;
    for (; k + chunk <= stream_length; k += chunk, out += 8 * chunk) {
        const uint8x16_t codes = vld1q_u8(stream + k);
        const uint8x16_t low = vandq_u8(codes, low_nibble);
        const uint8x16_t high = vshrq_n_u8(codes, 4);
        uint8x16_t after[8];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            after[j] = look_up(tables[j], low);
        }
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            after[4 + j] = vaddq_u8(after[3], look_up(tables[j], high));
        }
        const uint8x16_t move = after[7];
        uint8x16_t reached = vaddq_u8(move, shift_lanes_up<1>(move));
        reached = vaddq_u8(reached, shift_lanes_up<2>(reached));
        reached = vaddq_u8(reached, shift_lanes_up<4>(reached));
        reached = vaddq_u8(reached, shift_lanes_up<8>(reached));
        const uint8x16_t before = vaddq_u8(level, vsubq_u8(reached, move));
        level = vaddq_u8(level, vdupq_lane_u8(vget_high_u8(reached), 7));
#pragma GCC unroll 8
        for (uint8x16_t& column : after) {
            column = vaddq_u8(before, column);
        }
        // Levels j and j + 4 of each lane side by side; a four-way
        // interleaving store then puts a lane's eight levels in order.
        uint8x16x2_t pairs[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            pairs[j] = vzipq_u8(after[j], after[4 + j]);
        }
        const uint8x16x4_t lanes_below = {{pairs[0].val[0], pairs[1].val[0], pairs[2].val[0], pairs[3].val[0]}};
        const uint8x16x4_t lanes_above = {{pairs[0].val[1], pairs[1].val[1], pairs[2].val[1], pairs[3].val[1]}};
        vst4q_u8(out, lanes_below);
        vst4q_u8(out + 4 * chunk, lanes_above);
    }
    return expand_from(stream + k, stream_length - k, vgetq_lane_u8(level, 0), out);
}

}  // namespace dm
