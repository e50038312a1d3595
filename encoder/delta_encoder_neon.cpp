// Built where NEON can be had: on every aarch64 processor, and on 32-bit ARM
// with NEON enabled for this file alone, reached only when the processor has it.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "lane_tracking.h"

namespace dm {

// Only operations that ARMv7's NEON has too, so that both ARM builds share it.
template <>
struct lane_tracking::Lanes<InstructionSet::neon> {
    using Vector = int8x16_t;
    static constexpr int lanes = 16;

    static Vector splat(int value) { return vdupq_n_s8(static_cast<std::int8_t>(value)); }
    static Vector load_row(const std::uint8_t* row, std::size_t /*stretch*/) {
        return vreinterpretq_s8_u8(vld1q_u8(row));
    }
    static void store_codes(std::uint8_t* codes, std::size_t /*stride*/, Vector row) {
        vst1_u8(codes, vget_low_u8(vreinterpretq_u8_s8(row)));
    }
    static Vector add(Vector a, Vector b) { return vaddq_s8(a, b); }
    static Vector bit_or(Vector a, Vector b) { return vorrq_s8(a, b); }
    static Vector bit_and(Vector a, Vector b) { return vandq_s8(a, b); }
    static Vector bit_xor(Vector a, Vector b) { return veorq_s8(a, b); }
    static Vector greater(Vector a, Vector b) { return vreinterpretq_s8_u8(vcgtq_s8(a, b)); }
    static Vector equal(Vector a, Vector b) { return vreinterpretq_s8_u8(vceqq_s8(a, b)); }
    // One zip gives both halves; the transpose asks for them one after the other.
    static Vector interleave_low(Vector a, Vector b) { return vzipq_s8(a, b).val[0]; }
    static Vector interleave_high(Vector a, Vector b) { return vzipq_s8(a, b).val[1]; }
    // NEON has no movemask: each half's bits are weighted, then three pairwise
    // additions sum each half into one byte.
    static std::uint32_t mask(Vector a) {
        constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t bits = vandq_u8(vreinterpretq_u8_s8(a), vld1q_u8(weights));
        uint8x8_t sums = vpadd_u8(vget_low_u8(bits), vget_high_u8(bits));
        sums = vpadd_u8(sums, sums);
        sums = vpadd_u8(sums, sums);
        return vget_lane_u16(vreinterpret_u16_u8(sums), 0);
    }
};

template int pack_in<InstructionSet::neon>(const std::uint8_t* samples, std::size_t sample_count, int level,
                                           std::uint8_t* packed);

}  // namespace dm
