// Built where NEON can be had: on every aarch64 processor, and on 32-bit ARM
// with NEON enabled for this file alone, reached only when the processor has it.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "lane_expansion.h"

namespace dm {

template <>
struct lane_expansion::Lanes<InstructionSet::neon> {
    using Vector = uint8x16_t;
    static constexpr std::size_t lanes = 16;

    // AArch64 looks up 16 lanes in one instruction; ARMv7 looks up eight
    // lanes at a time in a pair of 8-byte halves.
#if defined(__aarch64__)
    using Table = uint8x16_t;
    static Table table(const std::uint8_t* bytes) { return vld1q_u8(bytes); }
    static Vector look_up(Table table, Vector index) { return vqtbl1q_u8(table, index); }
#else
    using Table = uint8x8x2_t;
    static Table table(const std::uint8_t* bytes) { return {{vld1_u8(bytes), vld1_u8(bytes + 8)}}; }
    static Vector look_up(Table table, Vector index) {
        return vcombine_u8(vtbl2_u8(table, vget_low_u8(index)), vtbl2_u8(table, vget_high_u8(index)));
    }
#endif
    static Vector load(const std::uint8_t* bytes) { return vld1q_u8(bytes); }
    static Vector splat(int value) { return vdupq_n_u8(static_cast<std::uint8_t>(value)); }
    static Vector add(Vector a, Vector b) { return vaddq_u8(a, b); }
    static Vector subtract(Vector a, Vector b) { return vsubq_u8(a, b); }
    static Vector bit_and(Vector a, Vector b) { return vandq_u8(a, b); }
    static Vector high_nibbles(Vector v) { return vshrq_n_u8(v, 4); }
    static Vector running_sums(Vector v) {
        v = add(v, vextq_u8(splat(0), v, 15));
        v = add(v, vextq_u8(splat(0), v, 14));
        v = add(v, vextq_u8(splat(0), v, 12));
        return add(v, vextq_u8(splat(0), v, 8));
    }
    static Vector spread_last(Vector v) { return vdupq_lane_u8(vget_high_u8(v), 7); }
    static std::uint8_t first(Vector v) { return vgetq_lane_u8(v, 0); }
    // Levels j and j + 4 of each lane side by side; a four-way interleaving
    // store then puts a lane's eight levels in order.
    static void store_levels(std::uint8_t* out, const Vector (&after)[8]) {
        uint8x16x2_t pairs[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            pairs[j] = vzipq_u8(after[j], after[4 + j]);
        }
        const uint8x16x4_t lanes_below = {{pairs[0].val[0], pairs[1].val[0], pairs[2].val[0], pairs[3].val[0]}};
        const uint8x16x4_t lanes_above = {{pairs[0].val[1], pairs[1].val[1], pairs[2].val[1], pairs[3].val[1]}};
        vst4q_u8(out, lanes_below);
        vst4q_u8(out + 4 * lanes, lanes_above);
    }
};

template std::uint8_t expand_in<InstructionSet::neon>(const std::uint8_t* stream, std::size_t stream_length,
                                                      std::uint8_t level, std::uint8_t* levels_after);

}  // namespace dm
