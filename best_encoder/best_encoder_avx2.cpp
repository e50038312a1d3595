// Built with AVX2 enabled; reached only when the processor has it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "vector_kernel.h"

namespace dm {

// Supplies the shared kernel with eight 32-bit costs at a time in 256-bit registers, so the 128
// costs of a step fill 16 vectors. The kernel adds the code costs that multiply_add gives, keeps
// the smaller of rise and fall, and packs their comparison into decision bits; down and up serve
// the one vector a step whose neighbours lie a lane away. The functions share no state.
template <>
struct best_search::Lanes<InstructionSet::avx2> {
    using Vector = __m256i;
    static constexpr unsigned lanes = 8;

    // Needs p on a 32-byte boundary, which the 64-byte alignment of the cost area and of the level
    // table gives.
    static Vector load(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
    static void store(void* p, Vector v) { _mm256_store_si256(static_cast<__m256i*>(p), v); }
    static Vector splat(std::int32_t x) { return _mm256_set1_epi32(x); }
    static Vector add(Vector a, Vector b) { return _mm256_add_epi32(a, b); }
    static Vector subtract(Vector a, Vector b) { return _mm256_sub_epi32(a, b); }
    static Vector greater(Vector a, Vector b) { return _mm256_cmpgt_epi32(a, b); }
    static Vector min(Vector a, Vector b) { return _mm256_min_epi32(a, b); }
    static Vector multiply_add(Vector pairs, Vector weights) { return _mm256_madd_epi16(pairs, weights); }
    static Vector down(Vector v) {
        // A permute crosses the middle of the register, which a 256-bit byte shift does not.
        // Vector 0, with indices 0, 16 .. 112, becomes 16, 32 .. 112 and a spare 112 that the
        // blend replaces.
        const Vector moved = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7));
        return _mm256_blend_epi32(moved, splat(best_search::out_of_range), 0x80);
    }
    static Vector up(Vector v) {
        const Vector moved = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
        return _mm256_blend_epi32(moved, splat(best_search::out_of_range), 0x01);
    }
    static std::int32_t least(Vector v) {
        __m128i half = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        // The shifts bring in zeros, but these never reach lane 0, the one read at the end.
        half = _mm_min_epi32(half, _mm_srli_si128(half, 8));
        half = _mm_min_epi32(half, _mm_srli_si128(half, 4));
        return _mm_cvtsi128_si32(half);
    }
    static std::uint8_t byte_of(const Vector* masks) {
        return static_cast<std::uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(masks[0])));
    }
};

template void best_bytes_in<InstructionSet::avx2>(const std::uint8_t* samples, std::size_t sample_count,
                                                  std::uint8_t* packed, void* work, const BestLimits& limits);
template void best_recording_in<InstructionSet::avx2>(const float* samples, std::size_t sample_count, double scale,
                                                      bool prepared, std::uint8_t* packed, void* work,
                                                      const BestLimits& limits);

}  // namespace dm
