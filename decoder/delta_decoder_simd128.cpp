// Built where the module is made for engines with WebAssembly's 128-bit
// vectors; the package loads the module without them on other engines.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "lane_expansion.h"

namespace dm {

// Stream bytes and nibble tables are both plain v128_t here, so one swizzle looks up all 16 lanes
// at once. The operations work modulo 256, which is why levels and moves can share the same byte
// lanes whatever their sign.
template <>
struct lane_expansion::Lanes<InstructionSet::simd128> {
    using Vector = v128_t;
    using Table = v128_t;
    static constexpr std::size_t lanes = 16;

    static Table table(const std::uint8_t* bytes) { return wasm_v128_load(bytes); }
    // Swizzle yields 0 for an index of 16 or more; expand passes only masked or shifted nibbles,
    // so each index stays in 0..15.
    static Vector look_up(Table table, Vector index) { return wasm_i8x16_swizzle(table, index); }
    static Vector load(const std::uint8_t* bytes) { return wasm_v128_load(bytes); }
    static Vector splat(int value) { return wasm_i8x16_splat(static_cast<std::int8_t>(value)); }
    static Vector add(Vector a, Vector b) { return wasm_i8x16_add(a, b); }
    static Vector subtract(Vector a, Vector b) { return wasm_i8x16_sub(a, b); }
    static Vector bit_and(Vector a, Vector b) { return wasm_v128_and(a, b); }
    // The shift is unsigned, so zeros come in from above: 0xA7 gives 0x0A. A signed shift would
    // give 0xFA, which is no valid table index.
    static Vector high_nibbles(Vector v) { return wasm_u8x16_shr(v, 4); }
    // Lane i of each shuffle is lane i - n of the sum so far, 0 below n.
    static Vector running_sums(Vector v) {
        const Vector zero = splat(0);
        // Indices 0..15 pick zero and 16..31 pick v. Each shift doubles the lanes covered, 1, 2,
        // 4, then 8: with every lane 1, lane 15 becomes 2, 4, 8 and finally 16.
        v = add(v, wasm_i8x16_shuffle(zero, v, 0, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30));
        v = add(v, wasm_i8x16_shuffle(zero, v, 0, 1, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29));
        v = add(v, wasm_i8x16_shuffle(zero, v, 0, 1, 2, 3, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27));
        return add(v, wasm_i8x16_shuffle(zero, v, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23));
    }
    static Vector spread_last(Vector v) {
        // Lane 15 of the running sums is the move of the whole round, which expand adds to every
        // lane of the level.
        return wasm_i8x16_shuffle(v, v, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15);
    }
    static std::uint8_t first(Vector v) { return wasm_u8x16_extract_lane(v, 0); }
    // Transposed by interleaving bytes, pairs and quads.
    static void store_levels(std::uint8_t* out, const Vector (&after)[8]) {
        Vector pairs[8];
#pragma GCC unroll 4
        for (std::size_t i = 0; i < 4; ++i) {
            // The even row takes lanes 0..7 and the odd row lanes 8..15, with levels 2i and 2i + 1
            // of a lane adjacent.
            pairs[2 * i] = wasm_i8x16_shuffle(after[2 * i], after[2 * i + 1], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21,
                                              6, 22, 7, 23);
            pairs[2 * i + 1] = wasm_i8x16_shuffle(after[2 * i], after[2 * i + 1], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28,
                                                  13, 29, 14, 30, 15, 31);
        }
        Vector quads[8];
#pragma GCC unroll 2
        for (std::size_t i = 0; i < 2; ++i) {
            // The four rows now hold levels 4i..4i + 3 of lanes 0..3, 4..7, 8..11 and 12..15.
            quads[4 * i] = wasm_i16x8_shuffle(pairs[4 * i], pairs[4 * i + 2], 0, 8, 1, 9, 2, 10, 3, 11);
            quads[4 * i + 1] = wasm_i16x8_shuffle(pairs[4 * i], pairs[4 * i + 2], 4, 12, 5, 13, 6, 14, 7, 15);
            quads[4 * i + 2] = wasm_i16x8_shuffle(pairs[4 * i + 1], pairs[4 * i + 3], 0, 8, 1, 9, 2, 10, 3, 11);
            quads[4 * i + 3] = wasm_i16x8_shuffle(pairs[4 * i + 1], pairs[4 * i + 3], 4, 12, 5, 13, 6, 14, 7, 15);
        }
#pragma GCC unroll 4
        for (std::size_t i = 0; i < 4; ++i) {
            // Joins a lane's two halves, two lanes per store. Lane 5 comes from quads[1] and
            // quads[5] and lands at 32 + 8 = 40, which is 8 * 5.
            wasm_v128_store(out + 32 * i, wasm_i32x4_shuffle(quads[i], quads[i + 4], 0, 4, 1, 5));
            wasm_v128_store(out + 32 * i + 16, wasm_i32x4_shuffle(quads[i], quads[i + 4], 2, 6, 3, 7));
        }
    }
};

template std::uint8_t expand_in<InstructionSet::simd128>(const std::uint8_t* stream, std::size_t stream_length,
                                                         std::uint8_t level, std::uint8_t* levels_after);

}  // namespace dm
