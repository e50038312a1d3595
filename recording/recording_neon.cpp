// Built where NEON can be had: on every aarch64 processor, and on 32-bit ARM
// with NEON enabled for this file alone, reached only when the processor has it.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "recording_batches.h"

namespace dm::recording {

// Vectors of doubles are AArch64's alone: ARMv7 takes one at a time.
#if defined(__aarch64__)
template <>
struct batches::Lanes<InstructionSet::neon> {
    using Doubles = float64x2_t;
    static constexpr std::size_t lanes = 2;
    static Doubles load(const float* samples) { return vcvt_f64_f32(vld1_f32(samples)); }
    static Doubles splat(double value) { return vdupq_n_f64(value); }
    static Doubles multiply(Doubles a, Doubles b) { return vmulq_f64(a, b); }
    static Doubles min(Doubles a, Doubles b) { return vminq_f64(a, b); }
    static Doubles max(Doubles a, Doubles b) { return vmaxq_f64(a, b); }
    static void store_floor(std::int32_t* fine, Doubles d) { vst1_s32(fine, vmovn_s64(vcvtq_s64_f64(vrndmq_f64(d)))); }
};
#else
template <>
struct batches::Lanes<InstructionSet::neon> : batches::SingleLane {};
#endif

template void prepare_in<InstructionSet::neon>(const float* samples, std::size_t count, double scale,
                                               std::int8_t* prepared);
template int measure_in<InstructionSet::neon>(const float* samples, std::size_t count, double scale,
                                              const std::uint8_t* stream, int level, Quality& quality);
template int pack_and_measure_in<InstructionSet::neon>(const float* samples, std::size_t count, double scale, int level,
                                                       std::uint8_t* stream, Quality& quality);

}  // namespace dm::recording
