// Built where the module is made for engines with WebAssembly's 128-bit
// vectors; the package loads the module without them on other engines.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "lane_tracking.h"

namespace dm {

// Each vector is one row of a 16x16 tile, taken from a single stretch, so the stretch and stride
// arguments have no use here.
template <>
struct lane_tracking::Lanes<InstructionSet::simd128> {
    using Vector = v128_t;
    static constexpr int lanes = 16;

    static Vector splat(int value) { return wasm_i8x16_splat(static_cast<std::int8_t>(value)); }
    static Vector load_row(const std::uint8_t* row, std::size_t /*stretch*/) { return wasm_v128_load(row); }
    static void store_codes(std::uint8_t* codes, std::size_t /*stride*/, Vector row) {
        // Eight bytes hold the 64 codes of a block; the upper eight of the row are filler from
        // unused tile rows.
        wasm_v128_store64_lane(codes, row, 0);
    }
    // The level never wraps in step: thresholds lie in -128..126, so a level of 127 falls and one
    // of -128 rises.
    static Vector add(Vector a, Vector b) { return wasm_i8x16_add(a, b); }
    static Vector bit_or(Vector a, Vector b) { return wasm_v128_or(a, b); }
    static Vector bit_and(Vector a, Vector b) { return wasm_v128_and(a, b); }
    static Vector bit_xor(Vector a, Vector b) { return wasm_v128_xor(a, b); }
    static Vector greater(Vector a, Vector b) { return wasm_i8x16_gt(a, b); }
    static Vector equal(Vector a, Vector b) { return wasm_i8x16_eq(a, b); }
    static Vector interleave_low(Vector a, Vector b) {
        return wasm_i8x16_shuffle(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    }
    static Vector interleave_high(Vector a, Vector b) {
        return wasm_i8x16_shuffle(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    }
    // Lane i gives bit i, so pack_group sees 0xFFFF once all 16 lanes have met.
    static std::uint32_t mask(Vector a) { return wasm_i8x16_bitmask(a); }
};

// Has to follow the lane set above, which pack_in needs complete when it is instantiated.
template int pack_in<InstructionSet::simd128>(const std::uint8_t* samples, std::size_t sample_count, int level,
                                              std::uint8_t* packed);

}  // namespace dm
