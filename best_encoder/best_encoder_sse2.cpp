// Built where every processor has SSE2, x86-64, and taken without a check.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "vector_kernel.h"

namespace dm {

// Runs the shared kernel on 128-bit registers, four costs to a vector and 32 vectors to a step.
// SSE2 has no minimum of signed 32-bit lanes, so min selects by the mask of greater, and least
// folds a vector with that min. Two vectors of masks make one decision byte, so the kernel gathers
// them in pairs for byte_of.
template <>
struct best_search::Lanes<InstructionSet::sse2> {
    using Vector = __m128i;
    static constexpr unsigned lanes = 4;

    // p must lie on a 16-byte boundary, or the load faults.
    static Vector load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, Vector v) { _mm_store_si128(static_cast<__m128i*>(p), v); }
    static Vector splat(std::int32_t x) { return _mm_set1_epi32(x); }
    static Vector add(Vector a, Vector b) { return _mm_add_epi32(a, b); }
    static Vector subtract(Vector a, Vector b) { return _mm_sub_epi32(a, b); }
    static Vector greater(Vector a, Vector b) { return _mm_cmpgt_epi32(a, b); }
    static Vector min(Vector a, Vector b) {
        const Vector a_greater = greater(a, b);
        // Takes b where the mask is all ones and a elsewhere; on a tie both are the same value.
        return _mm_or_si128(_mm_and_si128(a_greater, b), _mm_andnot_si128(a_greater, a));
    }
    static Vector multiply_add(Vector pairs, Vector weights) { return _mm_madd_epi16(pairs, weights); }
    static Vector down(Vector v) {
        return _mm_or_si128(_mm_srli_si128(v, 4), _mm_setr_epi32(0, 0, 0, best_search::out_of_range));
    }
    static Vector up(Vector v) {
        return _mm_or_si128(_mm_slli_si128(v, 4), _mm_setr_epi32(best_search::out_of_range, 0, 0, 0));
    }
    static std::int32_t least(Vector v) {
        v = min(v, _mm_srli_si128(v, 8));
        v = min(v, _mm_srli_si128(v, 4));
        return _mm_cvtsi128_si32(v);
    }
    static std::uint8_t byte_of(const Vector* masks) {
        // Signed saturation keeps -1 and 0 intact. The second packing repeats the eight bytes, and
        // the cast drops the repeated upper half: lane 2 of masks[1] gives bit 6.
        const Vector halves = _mm_packs_epi32(masks[0], masks[1]);
        return static_cast<std::uint8_t>(_mm_movemask_epi8(_mm_packs_epi16(halves, halves)));
    }
};

template void best_bytes_in<InstructionSet::sse2>(const std::uint8_t* samples, std::size_t sample_count,
                                                  std::uint8_t* packed, void* work, const BestLimits& limits);
template void best_recording_in<InstructionSet::sse2>(const float* samples, std::size_t sample_count, double scale,
                                                      bool prepared, std::uint8_t* packed, void* work,
                                                      const BestLimits& limits);

}  // namespace dm
