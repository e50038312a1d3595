// Built where every processor has SSE2, x86-64, and taken without a check.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "lane_tracking.h"

namespace dm {

// Supplies 16 lanes from one unaligned load per row, so neither the samples nor the codes need any
// alignment.
template <>
struct lane_tracking::Lanes<InstructionSet::sse2> {
    using Vector = __m128i;
    // At least 16 * 256 = 4096 samples must remain for a group to be formed; fewer go to
    // pack_serially.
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
    // Lanes where both tracks agree become all ones, which mask reduces to one bit each to show
    // which tracks have met.
    static Vector equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
    // In transpose, the byte at row 8, column 0 moves to row 0, column 1 in the first round and
    // reaches row 0, column 8 after the fourth.
    static Vector interleave_low(Vector a, Vector b) { return _mm_unpacklo_epi8(a, b); }
    static Vector interleave_high(Vector a, Vector b) { return _mm_unpackhi_epi8(a, b); }
    static std::uint32_t mask(Vector a) { return static_cast<std::uint32_t>(_mm_movemask_epi8(a)); }
};

template int pack_in<InstructionSet::sse2>(const std::uint8_t* samples, std::size_t sample_count, int level,
                                           std::uint8_t* packed);

}  // namespace dm
