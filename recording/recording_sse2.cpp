// Built where every processor has SSE2, x86-64, and taken without a check.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "recording_batches.h"

namespace dm::recording {

// SSE2 has no floor: the truncation, less one where it rounded up.
template <>
struct batches::Lanes<InstructionSet::sse2> {
    using Doubles = __m128d;
    static constexpr std::size_t lanes = 2;
    static Doubles load(const float* samples) {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples))));
    }
    static Doubles splat(double value) { return _mm_set1_pd(value); }
    static Doubles multiply(Doubles a, Doubles b) { return _mm_mul_pd(a, b); }
    static Doubles min(Doubles a, Doubles b) { return _mm_min_pd(a, b); }
    static Doubles max(Doubles a, Doubles b) { return _mm_max_pd(a, b); }
    static void store_floor(std::int32_t* fine, Doubles d) {
        const __m128i truncated = _mm_cvttpd_epi32(d);
        const __m128i rounded_up = _mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(truncated), d));
        // The low half of each 64-bit mask, beside its truncation.
        const __m128i minus_one = _mm_shuffle_epi32(rounded_up, _MM_SHUFFLE(3, 3, 2, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(fine), _mm_add_epi32(truncated, minus_one));
    }
};

template void prepare_in<InstructionSet::sse2>(const float* samples, std::size_t count, double scale,
                                               std::int8_t* prepared);
template int measure_in<InstructionSet::sse2>(const float* samples, std::size_t count, double scale,
                                              const std::uint8_t* stream, int level, Quality& quality);
template int pack_and_measure_in<InstructionSet::sse2>(const float* samples, std::size_t count, double scale, int level,
                                                       std::uint8_t* stream, Quality& quality);

}  // namespace dm::recording
