// Built where the module is made for engines with WebAssembly's 128-bit
// vectors; the package loads the module without them on other engines.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "recording_batches.h"

namespace dm::recording {

template <>
struct batches::Lanes<InstructionSet::simd128> {
    using Doubles = v128_t;
    static constexpr std::size_t lanes = 2;
    static Doubles load(const float* samples) { return wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(samples)); }
    static Doubles splat(double value) { return wasm_f64x2_splat(value); }
    static Doubles multiply(Doubles a, Doubles b) { return wasm_f64x2_mul(a, b); }
    // The levels are finite: the pseudo-minimum and maximum, one instruction
    // each where the engine runs, give the minimum and maximum; they differ
    // only at NaN and between -0 and +0, whose floors are the same.
    static Doubles min(Doubles a, Doubles b) { return wasm_f64x2_pmin(a, b); }
    static Doubles max(Doubles a, Doubles b) { return wasm_f64x2_pmax(a, b); }
    // The fine levels' floors are whole and within 2^15 of 0: added to
    // 1.5 * 2^52, each is the low half of its lane's bits. clang 14 makes
    // i32x4.trunc_sat_f64x2_s_zero, stored as 64 bits, a branch for each
    // lane, which took most of a search by DMPACK's rule.
    static void store_floor(std::int32_t* fine, Doubles d) {
        const v128_t shifted = wasm_f64x2_add(wasm_f64x2_floor(d), wasm_f64x2_splat(0x1.8p52));
        wasm_v128_store64_lane(fine, wasm_i32x4_shuffle(shifted, shifted, 0, 2, 0, 2), 0);
    }
};

template void prepare_in<InstructionSet::simd128>(const float* samples, std::size_t count, double scale,
                                                  std::int8_t* prepared);
template int measure_in<InstructionSet::simd128>(const float* samples, std::size_t count, double scale,
                                                 const std::uint8_t* stream, int level, Quality& quality);
template int pack_and_measure_in<InstructionSet::simd128>(const float* samples, std::size_t count, double scale,
                                                          int level, std::uint8_t* stream, Quality& quality);

}  // namespace dm::recording
