#include "delta_encoder.h"

#include "pack_paths.h"
#include "processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif
#if defined(__SSE2__) || defined(__wasm_simd128__)
#include "lane_tracking.h"
#endif

namespace dm {

#if defined(DM_AVX2_PATHS)
int pack_delta_stream_avx2(const std::uint8_t* samples, std::size_t sample_count, int level, std::uint8_t* packed);
#endif
#if defined(DM_NEON_PATHS)
int pack_delta_stream_neon(const std::uint8_t* samples, std::size_t sample_count, int level, std::uint8_t* packed);
#endif

namespace lane_tracking {

int pack_serially(const std::uint8_t* samples, std::size_t count, int level, std::uint8_t* packed) {
    for (std::size_t k = 0; k < count / 8; ++k) {
        unsigned byte = 0;
        for (unsigned i = 0; i < 8; ++i) {
            const bool rise = rises(level, static_cast<std::int8_t>(samples[8 * k + i]));
            byte |= static_cast<unsigned>(rise) << i;
            level += rise ? 1 : -1;
        }
        packed[k] = static_cast<std::uint8_t>(byte);
    }
    return level;
}

}  // namespace lane_tracking

namespace {

int pack_portable(const std::uint8_t* samples, std::size_t sample_count, int level, std::uint8_t* packed) {
    return lane_tracking::pack_serially(samples, sample_count / 8 * 8, level, packed);
}

#if defined(__SSE2__)

struct Sse2 {
    using Vector = __m128i;
    static constexpr int lanes = 16;

    static Vector splat(int value) { return _mm_set1_epi8(static_cast<char>(value)); }
    static Vector load_row(const std::uint8_t* row, std::size_t /*stretch*/) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    }
    static void store_codes(std::uint8_t* codes, std::size_t /*stride*/, Vector row) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(codes), row);
    }
    static Vector add(Vector a, Vector b) { return _mm_add_epi8(a, b); }
    static Vector bit_or(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static Vector bit_and(Vector a, Vector b) { return _mm_and_si128(a, b); }
    static Vector bit_xor(Vector a, Vector b) { return _mm_xor_si128(a, b); }
    static Vector greater(Vector a, Vector b) { return _mm_cmpgt_epi8(a, b); }
    static Vector equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
    static Vector interleave_low(Vector a, Vector b) { return _mm_unpacklo_epi8(a, b); }
    static Vector interleave_high(Vector a, Vector b) { return _mm_unpackhi_epi8(a, b); }
    static std::uint32_t mask(Vector a) { return static_cast<std::uint32_t>(_mm_movemask_epi8(a)); }
};

#endif

#if defined(__wasm_simd128__)

// Built in where the module is made for engines with WebAssembly's 128-bit
// vectors; the package loads the module without them on other engines.
struct Simd128 {
    using Vector = v128_t;
    static constexpr int lanes = 16;

    static Vector splat(int value) { return wasm_i8x16_splat(static_cast<std::int8_t>(value)); }
    static Vector load_row(const std::uint8_t* row, std::size_t /*stretch*/) { return wasm_v128_load(row); }
    static void store_codes(std::uint8_t* codes, std::size_t /*stride*/, Vector row) {
        wasm_v128_store64_lane(codes, row, 0);
    }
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
    static std::uint32_t mask(Vector a) { return wasm_i8x16_bitmask(a); }
};

#endif

}  // namespace

Paths<PackFunction> pack_paths() {
    Paths<PackFunction> found;
    found.add("portable", pack_portable);
#if defined(__SSE2__)
    found.add("sse2", lane_tracking::pack<Sse2>);
#endif
#if defined(DM_NEON_PATHS)
    if (processor_has_neon()) {
        found.add("neon", pack_delta_stream_neon);
    }
#endif
#if defined(__wasm_simd128__)
    found.add("simd128", lane_tracking::pack<Simd128>);
#endif
#if defined(DM_AVX2_PATHS)
    if (processor_has_avx2()) {
        found.add("avx2", pack_delta_stream_avx2);
    }
#endif
    return found;
}

void pack_delta_stream(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed) {
    convert_whole(pack_paths().chosen(), samples, sample_count, packed);
}

}  // namespace dm
