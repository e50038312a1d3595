// Built where the module is made for engines with WebAssembly's 128-bit
// vectors; the package loads the module without them on other engines.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "vector_kernel.h"

namespace dm {

// Runs the shared kernel four 32-bit costs at a time, the 128 costs of a step filling 32
// WebAssembly vectors. Comparison masks leave through store_masks in place of byte_of: the kernel
// finds that member at compile time, gathers four vectors of masks and has two decision bytes
// written at once, eight times a step. Loads and stores here accept any address, and no state is
// kept between calls.
template <>
struct best_search::Lanes<InstructionSet::simd128> {
    using Vector = v128_t;
    static constexpr unsigned lanes = 4;

    static Vector load(const void* p) { return wasm_v128_load(p); }
    static void store(void* p, Vector v) { wasm_v128_store(p, v); }
    static Vector splat(std::int32_t x) { return wasm_i32x4_splat(x); }
    static Vector add(Vector a, Vector b) { return wasm_i32x4_add(a, b); }
    static Vector subtract(Vector a, Vector b) { return wasm_i32x4_sub(a, b); }
    static Vector greater(Vector a, Vector b) { return wasm_i32x4_gt(a, b); }
    static Vector min(Vector a, Vector b) { return wasm_i32x4_min(a, b); }
    static Vector multiply_add(Vector pairs, Vector weights) { return wasm_i32x4_dot_i16x8(pairs, weights); }
    static Vector down(Vector v) { return wasm_i32x4_shuffle(v, splat(best_search::out_of_range), 1, 2, 3, 4); }
    static Vector up(Vector v) { return wasm_i32x4_shuffle(splat(best_search::out_of_range), v, 3, 4, 5, 6); }
    static std::int32_t least(Vector v) {
        // Swapping halves, then neighbours, leaves the least in every lane: 7, 2, 9, 4 becomes 7,
        // 2, 7, 2 and then 2, 2, 2, 2.
        v = min(v, wasm_i32x4_shuffle(v, v, 2, 3, 0, 1));
        v = min(v, wasm_i32x4_shuffle(v, v, 1, 0, 3, 2));
        return wasm_i32x4_extract_lane(v, 0);
    }
    // The masks of four vectors narrowed into one: two bytes a bitmask.
    static constexpr unsigned vectors_a_store = 4;
    static void store_masks(std::uint8_t* bytes, const Vector* masks) {
        // Narrowing saturates as signed, so -1 and 0 stay what they are and the top bit of each
        // byte tells the mask. Lane 1 of masks[2] ends as bit 9, which is bit 1 of bytes[1].
        const Vector low = wasm_i16x8_narrow_i32x4(masks[0], masks[1]);
        const Vector high = wasm_i16x8_narrow_i32x4(masks[2], masks[3]);
        const auto bits = static_cast<unsigned>(wasm_i8x16_bitmask(wasm_i8x16_narrow_i16x8(low, high)));
        bytes[0] = static_cast<std::uint8_t>(bits);
        bytes[1] = static_cast<std::uint8_t>(bits >> 8);
    }
};

template void best_bytes_in<InstructionSet::simd128>(const std::uint8_t* samples, std::size_t sample_count,
                                                     std::uint8_t* packed, void* work, const BestLimits& limits);
template void best_recording_in<InstructionSet::simd128>(const float* samples, std::size_t sample_count, double scale,
                                                         bool prepared, std::uint8_t* packed, void* work,
                                                         const BestLimits& limits);

}  // namespace dm
