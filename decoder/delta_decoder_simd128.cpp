// Built where the module is made for engines with WebAssembly's 128-bit
// vectors; the package loads the module without them on other engines.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "expand_paths.h"

namespace dm {

namespace {

constexpr std::size_t chunk = 16;  // stream bytes per round

// Level after code j (0..3) of a nibble, relative to the level before it:
// 2 * (rises among codes 0..j) - (j + 1). A table per j, for byte swizzles.
template <int j>
v128_t nibble_levels() {
    std::int8_t table[16];
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
        const int rises = __builtin_popcount(nibble & ((2U << j) - 1));
        table[nibble] = static_cast<std::int8_t>(2 * rises - (j + 1));
    }
    return wasm_v128_load(table);
}

}  // namespace

// A round takes 16 stream bytes as 16 byte lanes: the level after each code j
// is worked out for all lanes at once (one vector per j, from tables indexed
// by nibble), the level before each lane by a prefix sum of the bytes' moves,
// and the 8 x 16 result is transposed into the staircase's order.
std::uint8_t expand_delta_stream_simd128(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t start,
                                         std::uint8_t* levels_after) {
    const v128_t tables[4] = {nibble_levels<0>(), nibble_levels<1>(), nibble_levels<2>(), nibble_levels<3>()};
    const v128_t low_nibble = wasm_i8x16_splat(0x0F);
    const v128_t zero = wasm_i8x16_splat(0);
    v128_t level = wasm_i8x16_splat(static_cast<std::int8_t>(start));
    std::uint8_t* out = levels_after;
    std::size_t k = 0;
    for (; k + chunk <= stream_length; k += chunk, out += 8 * chunk) {
        const v128_t codes = wasm_v128_load(stream + k);
        const v128_t low = wasm_v128_and(codes, low_nibble);
        const v128_t high = wasm_u8x16_shr(codes, 4);
        v128_t after[8];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            after[j] = wasm_i8x16_swizzle(tables[j], low);
        }
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            after[4 + j] = wasm_i8x16_add(after[3], wasm_i8x16_swizzle(tables[j], high));
        }
        const v128_t move = after[7];
        // Lane i of each shuffle is lane i - n of the sum so far, 0 below n.
        v128_t reached = wasm_i8x16_add(
            move, wasm_i8x16_shuffle(zero, move, 0, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30));
        reached = wasm_i8x16_add(
            reached, wasm_i8x16_shuffle(zero, reached, 0, 1, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29));
        reached = wasm_i8x16_add(
            reached, wasm_i8x16_shuffle(zero, reached, 0, 1, 2, 3, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27));
        reached = wasm_i8x16_add(
            reached, wasm_i8x16_shuffle(zero, reached, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23));
        const v128_t before = wasm_i8x16_add(level, wasm_i8x16_sub(reached, move));
        level = wasm_i8x16_add(level, wasm_i8x16_shuffle(reached, reached, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                                         15, 15, 15, 15, 15));
#pragma GCC unroll 8
        for (v128_t& column : after) {
            column = wasm_i8x16_add(before, column);
        }
        // Transpose: each lane's eight levels become 8 consecutive bytes.
        v128_t pairs[8];
#pragma GCC unroll 4
        for (std::size_t i = 0; i < 4; ++i) {
            pairs[2 * i] = wasm_i8x16_shuffle(after[2 * i], after[2 * i + 1], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21,
                                              6, 22, 7, 23);
            pairs[2 * i + 1] = wasm_i8x16_shuffle(after[2 * i], after[2 * i + 1], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28,
                                                  13, 29, 14, 30, 15, 31);
        }
        v128_t quads[8];
#pragma GCC unroll 2
        for (std::size_t i = 0; i < 2; ++i) {
            quads[4 * i] = wasm_i16x8_shuffle(pairs[4 * i], pairs[4 * i + 2], 0, 8, 1, 9, 2, 10, 3, 11);
            quads[4 * i + 1] = wasm_i16x8_shuffle(pairs[4 * i], pairs[4 * i + 2], 4, 12, 5, 13, 6, 14, 7, 15);
            quads[4 * i + 2] = wasm_i16x8_shuffle(pairs[4 * i + 1], pairs[4 * i + 3], 0, 8, 1, 9, 2, 10, 3, 11);
            quads[4 * i + 3] = wasm_i16x8_shuffle(pairs[4 * i + 1], pairs[4 * i + 3], 4, 12, 5, 13, 6, 14, 7, 15);
        }
#pragma GCC unroll 4
        for (std::size_t i = 0; i < 4; ++i) {
            wasm_v128_store(out + 32 * i, wasm_i32x4_shuffle(quads[i], quads[i + 4], 0, 4, 1, 5));
            wasm_v128_store(out + 32 * i + 16, wasm_i32x4_shuffle(quads[i], quads[i + 4], 2, 6, 3, 7));
        }
    }
    return expand_from(stream + k, stream_length - k, wasm_u8x16_extract_lane(level, 0), out);
}

}  // namespace dm
