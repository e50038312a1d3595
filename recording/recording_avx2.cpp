// Built with AVX2 enabled; reached only when the processor has it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "recording_batches.h"

namespace dm::recording {

// Runs the shared batch loops on four doubles at a time and instantiates the three paths here, so
// that their integer loops are compiled for AVX2 too; the specialisation must precede the
// instantiations that use it.
template <>
struct batches::Lanes<InstructionSet::avx2> {
    using Doubles = __m256d;
    static constexpr std::size_t lanes = 4;
    static Doubles load(const float* samples) { return _mm256_cvtps_pd(_mm_loadu_ps(samples)); }
    static Doubles splat(double value) { return _mm256_set1_pd(value); }
    static Doubles multiply(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
    static Doubles min(Doubles a, Doubles b) { return _mm256_min_pd(a, b); }
    static Doubles max(Doubles a, Doubles b) { return _mm256_max_pd(a, b); }
    // Floors first, as the conversion alone truncates toward zero: -2.5 must give -3, not -2. The
    // caller's clamp keeps values within 128 * 256 = 32768 of 0, so they fit 32 bits.
    static void store_floor(std::int32_t* fine, Doubles d) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(fine), _mm256_cvttpd_epi32(_mm256_floor_pd(d)));
    }
};

// recording_paths.h only declares these templates: callers including it alone link to the
// definitions emitted here.
template void prepare_in<InstructionSet::avx2>(const float* samples, std::size_t count, double scale,
                                               std::int8_t* prepared);
template int measure_in<InstructionSet::avx2>(const float* samples, std::size_t count, double scale,
                                              const std::uint8_t* stream, int level, Quality& quality);
template int pack_and_measure_in<InstructionSet::avx2>(const float* samples, std::size_t count, double scale, int level,
                                                       std::uint8_t* stream, Quality& quality);

}  // namespace dm::recording
