// Built with AVX2 enabled; reached only when the processor has it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "lane_expansion.h"

namespace dm {

// Two 128-bit halves, in which the byte shuffles and shifts work apart.
template <>
struct lane_expansion::Lanes<InstructionSet::avx2> {
    using Vector = __m256i;
    using Table = __m256i;
    static constexpr std::size_t lanes = 32;

    // Both halves get the same 16 bytes, because the byte shuffle in look_up can only pick from
    // its own half.
    static Table table(const std::uint8_t* bytes) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    }
    // Index bytes must be 0 to 15: one with its top bit set would give 0 instead of a table entry.
    static Vector look_up(Table table, Vector index) { return _mm256_shuffle_epi8(table, index); }
    static Vector load(const std::uint8_t* bytes) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    }
    static Vector splat(int value) { return _mm256_set1_epi8(static_cast<char>(value)); }
    static Vector add(Vector a, Vector b) { return _mm256_add_epi8(a, b); }
    static Vector subtract(Vector a, Vector b) { return _mm256_sub_epi8(a, b); }
    static Vector bit_and(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    // There is no shift of single bytes, so the mask drops what the 16-bit shift brings in from
    // the neighbour: bytes 0x34, 0x12 become 0x23, 0x01, then 0x03, 0x01.
    static Vector high_nibbles(Vector v) { return bit_and(_mm256_srli_epi16(v, 4), splat(0x0F)); }
    // Each step doubles how many bytes a sum covers, modulo 256. From all ones, each half grows to
    // 1 to 16; the last step adds 0 to the lower half and 16 to the upper, giving 17 to 32.
    static Vector running_sums(Vector v) {
        v = add(v, _mm256_slli_si256(v, 1));
        v = add(v, _mm256_slli_si256(v, 2));
        v = add(v, _mm256_slli_si256(v, 4));
        v = add(v, _mm256_slli_si256(v, 8));
        // The upper half goes on from where the lower half ends.
        return add(v, _mm256_permute2x128_si256(last_of_halves(v), last_of_halves(v), 0x08));
    }
    // Selector 0x11 takes the upper half twice, so byte 31 fills the whole vector.
    static Vector spread_last(Vector v) {
        const Vector last = last_of_halves(v);
        return _mm256_permute2x128_si256(last, last, 0x11);
    }
    static std::uint8_t first(Vector v) { return static_cast<std::uint8_t>(_mm256_cvtsi256_si32(v)); }
    // Transposed by interleaving bytes, pairs and quads within each half.
    static void store_levels(std::uint8_t* out, const Vector (&after)[8]) {
        // Byte k of after[j] ends up at out[8 * k + j], so 256 bytes are written.
        Vector pairs[8];
#pragma GCC unroll 4
        for (std::size_t i = 0; i < 4; ++i) {
            pairs[2 * i] = _mm256_unpacklo_epi8(after[2 * i], after[2 * i + 1]);
            pairs[2 * i + 1] = _mm256_unpackhi_epi8(after[2 * i], after[2 * i + 1]);
        }
        Vector quads[8];
#pragma GCC unroll 2
        for (std::size_t i = 0; i < 2; ++i) {
            // quads[i] holds rows 0 to 3 and quads[i + 4] rows 4 to 7 of the same columns.
            quads[4 * i] = _mm256_unpacklo_epi16(pairs[4 * i], pairs[4 * i + 2]);
            quads[4 * i + 1] = _mm256_unpackhi_epi16(pairs[4 * i], pairs[4 * i + 2]);
            quads[4 * i + 2] = _mm256_unpacklo_epi16(pairs[4 * i + 1], pairs[4 * i + 3]);
            quads[4 * i + 3] = _mm256_unpackhi_epi16(pairs[4 * i + 1], pairs[4 * i + 3]);
        }
#pragma GCC unroll 4
        for (std::size_t i = 0; i < 4; ++i) {
            const Vector lower = _mm256_unpacklo_epi32(quads[i], quads[i + 4]);
            const Vector upper = _mm256_unpackhi_epi32(quads[i], quads[i + 4]);
            // The halves hold columns 16 apart, hence 128 bytes apart in the output: for i = 1,
            // columns 4 to 7 go to out + 32 and 20 to 23 to out + 160.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i),
                                _mm256_permute2x128_si256(lower, upper, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 128 + 32 * i),
                                _mm256_permute2x128_si256(lower, upper, 0x31));
        }
    }

private:
    // Every byte of each half set to that half's byte 15.
    static Vector last_of_halves(Vector v) { return _mm256_shuffle_epi8(v, _mm256_set1_epi8(15)); }
};

template std::uint8_t expand_in<InstructionSet::avx2>(const std::uint8_t* stream, std::size_t stream_length,
                                                      std::uint8_t level, std::uint8_t* levels_after);

}  // namespace dm
