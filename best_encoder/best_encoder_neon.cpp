// Every aarch64 processor has NEON, so this path needs no check.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "best_paths.h"
#include "best_search.h"
#include "vector_kernel.h"

namespace dm {

namespace {

struct Neon {
    using Vector = int32x4_t;
    static constexpr unsigned lanes = 4;

    static Vector load(const void* p) { return vld1q_s32(static_cast<const std::int32_t*>(p)); }
    static void store(void* p, Vector v) { vst1q_s32(static_cast<std::int32_t*>(p), v); }
    static Vector splat(std::int32_t x) { return vdupq_n_s32(x); }
    static Vector add(Vector a, Vector b) { return vaddq_s32(a, b); }
    static Vector subtract(Vector a, Vector b) { return vsubq_s32(a, b); }
    static Vector greater(Vector a, Vector b) { return vreinterpretq_s32_u32(vcgtq_s32(a, b)); }
    static Vector min(Vector a, Vector b) { return vminq_s32(a, b); }
    // NEON has no multiply-add of pairs: the products of each half, added pairwise.
    static Vector multiply_add(Vector pairs, Vector weights) {
        const int16x8_t a = vreinterpretq_s16_s32(pairs);
        const int16x8_t b = vreinterpretq_s16_s32(weights);
        return vpaddq_s32(vmull_s16(vget_low_s16(a), vget_low_s16(b)), vmull_high_s16(a, b));
    }
    static Vector down(Vector v) { return vextq_s32(v, splat(best_search::out_of_range), 1); }
    static Vector up(Vector v) { return vextq_s32(splat(best_search::out_of_range), v, 3); }
    static std::int32_t least(Vector v) { return vminvq_s32(v); }
    static void store_falls(const Vector* falls, std::uint8_t* decisions) {
        constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t bit_values = vld1q_u8(weights);
        for (unsigned group = 0; group < 8; ++group) {
            const Vector* four = falls + 4 * group;
            const uint16x8_t low =
                vcombine_u16(vmovn_u32(vreinterpretq_u32_s32(four[0])), vmovn_u32(vreinterpretq_u32_s32(four[1])));
            const uint16x8_t high =
                vcombine_u16(vmovn_u32(vreinterpretq_u32_s32(four[2])), vmovn_u32(vreinterpretq_u32_s32(four[3])));
            const uint8x16_t bits = vandq_u8(vcombine_u8(vmovn_u16(low), vmovn_u16(high)), bit_values);
            decisions[2 * group] = vaddv_u8(vget_low_u8(bits));
            decisions[2 * group + 1] = vaddv_u8(vget_high_u8(bits));
        }
    }
    static bool falls(const std::uint8_t* decisions, unsigned vector, unsigned lane) {
        return best_search::four_lane_falls(decisions, vector, lane);
    }
};

}  // namespace

void best_delta_stream_neon(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work,
                            const BestLimits& limits) {
    best_search::search<best_search::VectorKernel<Neon>>(samples, sample_count, packed, work, limits);
}

}  // namespace dm
