// Built with AVX2 enabled; reached only when the processor has it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "lane_tracking.h"

namespace dm {

// Two 16-lane halves: row r of a tile holds stretch r below and stretch
// r + 16 above, so the per-half byte shuffles transpose both at once.
template <>
struct lane_tracking::Lanes<InstructionSet::avx2> {
    using Vector = __m256i;
    // A group needs 32 * 256 = 8192 samples left; shorter inputs are packed serially.
    static constexpr int lanes = 32;
    static constexpr std::size_t half = 16;

    static Vector splat(int value) { return _mm256_set1_epi8(static_cast<char>(value)); }
    static Vector load_row(const std::uint8_t* row, std::size_t stretch) {
        const __m128i below = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + half * stretch));
        // The cast leaves the upper half undefined until the insert fills it. With r = 2 and a
        // stretch of 320, the upper half is read 5120 bytes further on, from stretch 18.
        return _mm256_inserti128_si256(_mm256_castsi128_si256(below), above, 1);
    }
    static void store_codes(std::uint8_t* codes, std::size_t stride, Vector row) {
        // After the transpose only the low 8 bytes of each half are codes. Storing all 16 would
        // put filler over the 8 bytes that follow.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(codes), _mm256_castsi256_si128(row));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + half * stride), _mm256_extracti128_si256(row, 1));
    }
    static Vector add(Vector a, Vector b) { return _mm256_add_epi8(a, b); }
    static Vector bit_or(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static Vector bit_and(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    static Vector bit_xor(Vector a, Vector b) { return _mm256_xor_si256(a, b); }
    // The comparison is signed, as levels and samples are. A true lane is all ones, so step can
    // turn it into a move: -1 | 1 is -1, and 0 | 1 is 1.
    static Vector greater(Vector a, Vector b) { return _mm256_cmpgt_epi8(a, b); }
    static Vector equal(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
    static Vector interleave_low(Vector a, Vector b) { return _mm256_unpacklo_epi8(a, b); }
    static Vector interleave_high(Vector a, Vector b) { return _mm256_unpackhi_epi8(a, b); }
    // Bit i is the top bit of lane i. With lane 31 set the int is negative; the cast keeps the
    // same 32 bits for comparison with 0xFFFFFFFF.
    static std::uint32_t mask(Vector a) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(a)); }
};

template int pack_in<InstructionSet::avx2>(const std::uint8_t* samples, std::size_t sample_count, int level,
                                           std::uint8_t* packed);

}  // namespace dm
