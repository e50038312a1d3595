// Built on aarch64 alone, where every processor has NEON, so this path needs
// no check. ARMv7's NEON lacks what this lane set is made of: the least lane
// (vminvq_s32), the sum of a vector's bytes (vaddv_u8), the pairwise add of
// 128-bit vectors (vpaddq_s32) and the multiply of high halves
// (vmull_high_s16) are AArch64's alone.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "vector_kernel.h"

namespace dm {

template <>
struct best_search::Lanes<InstructionSet::neon> {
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
    // NEON has no mask of signs: the masks narrowed to bytes, each kept to
    // its own bit and summed.
    static std::uint8_t byte_of(const Vector* masks) {
        constexpr std::uint8_t weights[8] = {1, 2, 4, 8, 16, 32, 64, 128};
        const uint16x8_t halves =
            vcombine_u16(vmovn_u32(vreinterpretq_u32_s32(masks[0])), vmovn_u32(vreinterpretq_u32_s32(masks[1])));
        return vaddv_u8(vand_u8(vmovn_u16(halves), vld1_u8(weights)));
    }
};

template void best_bytes_in<InstructionSet::neon>(const std::uint8_t* samples, std::size_t sample_count,
                                                  std::uint8_t* packed, void* work, const BestLimits& limits);
template void best_recording_in<InstructionSet::neon>(const float* samples, std::size_t sample_count, double scale,
                                                      bool prepared, std::uint8_t* packed, void* work,
                                                      const BestLimits& limits);

}  // namespace dm
