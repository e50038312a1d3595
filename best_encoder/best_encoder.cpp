#include "best_encoder.h"

#include <algorithm>
#include <cstring>

#include "best_paths.h"
#include "best_search.h"
#include "processor.h"
#include "vector_kernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dm {

#if defined(DM_AVX2_PATHS)
void best_recording_stream_avx2(const float* samples, std::size_t sample_count, float scale, bool prepared,
                                std::uint8_t* packed, void* work, const BestLimits& limits);
void best_delta_stream_avx2(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work,
                            const BestLimits& limits);
#endif
#if defined(DM_NEON_PATHS)
void best_recording_stream_neon(const float* samples, std::size_t sample_count, float scale, bool prepared,
                                std::uint8_t* packed, void* work, const BestLimits& limits);
void best_delta_stream_neon(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work,
                            const BestLimits& limits);
#endif
#if defined(DM_SIMD128_PATHS)
void best_recording_stream_simd128(const float* samples, std::size_t sample_count, float scale, bool prepared,
                                   std::uint8_t* packed, void* work, const BestLimits& limits);
void best_delta_stream_simd128(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work,
                               const BestLimits& limits);
#endif

namespace {

// Lanes in plain C++, 8 to a vector, which compilers may map to what the
// processor has.
struct PlainLanes {
    static constexpr unsigned lanes = 8;
    struct Vector {
        std::int32_t lane[lanes];
    };

    template <class Operation>
    static Vector each(Vector a, Vector b, Operation operation) {
        Vector result;
        for (unsigned j = 0; j < lanes; ++j) {
            result.lane[j] = operation(a.lane[j], b.lane[j]);
        }
        return result;
    }

    static Vector load(const void* p) {
        Vector v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(void* p, Vector v) { std::memcpy(p, &v, sizeof v); }
    static Vector splat(std::int32_t x) {
        Vector v;
        std::fill(v.lane, v.lane + lanes, x);
        return v;
    }
    static Vector add(Vector a, Vector b) {
        return each(a, b, [](std::int32_t x, std::int32_t y) { return x + y; });
    }
    static Vector subtract(Vector a, Vector b) {
        return each(a, b, [](std::int32_t x, std::int32_t y) { return x - y; });
    }
    static Vector greater(Vector a, Vector b) {
        return each(a, b, [](std::int32_t x, std::int32_t y) { return x > y ? -1 : 0; });
    }
    static Vector min(Vector a, Vector b) {
        return each(a, b, [](std::int32_t x, std::int32_t y) { return x < y ? x : y; });
    }
    static Vector multiply_add(Vector pairs, Vector weights) {
        return each(pairs, weights, [](std::int32_t x, std::int32_t y) { return low(x) * low(y) + high(x) * high(y); });
    }
    static Vector down(Vector v) {
        std::copy(v.lane + 1, v.lane + lanes, v.lane);
        v.lane[lanes - 1] = best_search::out_of_range;
        return v;
    }
    static Vector up(Vector v) {
        std::copy_backward(v.lane, v.lane + lanes - 1, v.lane + lanes);
        v.lane[0] = best_search::out_of_range;
        return v;
    }
    static std::int32_t least(Vector v) { return *std::min_element(v.lane, v.lane + lanes); }
    static std::uint8_t byte_of(const Vector* masks) {
        unsigned bits = 0;
        for (unsigned j = 0; j < lanes; ++j) {
            bits |= (masks[0].lane[j] != 0 ? 1U : 0U) << j;
        }
        return static_cast<std::uint8_t>(bits);
    }

private:
    // The 16-bit halves of a lane, as the memory of the pairs holds them.
    static std::int32_t low(std::int32_t x) { return half(x, 0); }
    static std::int32_t high(std::int32_t x) { return half(x, 1); }
    static std::int32_t half(std::int32_t x, unsigned which) {
        std::int16_t halves[2];
        std::memcpy(halves, &x, sizeof halves);
        return halves[which];
    }
};

#if defined(__SSE2__)

struct Sse2 {
    using Vector = __m128i;
    static constexpr unsigned lanes = 4;

    static Vector load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, Vector v) { _mm_store_si128(static_cast<__m128i*>(p), v); }
    static Vector splat(std::int32_t x) { return _mm_set1_epi32(x); }
    static Vector add(Vector a, Vector b) { return _mm_add_epi32(a, b); }
    static Vector subtract(Vector a, Vector b) { return _mm_sub_epi32(a, b); }
    static Vector greater(Vector a, Vector b) { return _mm_cmpgt_epi32(a, b); }
    static Vector min(Vector a, Vector b) {
        const Vector a_greater = greater(a, b);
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
        const Vector halves = _mm_packs_epi32(masks[0], masks[1]);
        return static_cast<std::uint8_t>(_mm_movemask_epi8(_mm_packs_epi16(halves, halves)));
    }
};

#endif

}  // namespace

std::size_t best_work_length(std::size_t sample_count, const BestLimits& limits) {
    return best_search::work_length(sample_count, limits);
}

std::size_t best_work_length(std::size_t sample_count) { return best_work_length(sample_count, best_limits); }

Paths<BestFunction> best_paths() {
    Paths<BestFunction> found;
    found.add("portable", best_search::search_bytes<best_search::VectorKernel<PlainLanes>>);
#if defined(__SSE2__)
    found.add("sse2", best_search::search_bytes<best_search::VectorKernel<Sse2>>);
#endif
#if defined(DM_NEON_PATHS)
    found.add("neon", best_delta_stream_neon);
#endif
#if defined(DM_SIMD128_PATHS)
    found.add("simd128", best_delta_stream_simd128);
#endif
#if defined(DM_AVX2_PATHS)
    if (processor_has_avx2()) {
        found.add("avx2", best_delta_stream_avx2);
    }
#endif
    return found;
}

Paths<RecordingFunction> best_recording_paths() {
    Paths<RecordingFunction> found;
    found.add("portable", best_search::search_recording<best_search::VectorKernel<PlainLanes>>);
#if defined(__SSE2__)
    found.add("sse2", best_search::search_recording<best_search::VectorKernel<Sse2>>);
#endif
#if defined(DM_NEON_PATHS)
    found.add("neon", best_recording_stream_neon);
#endif
#if defined(DM_SIMD128_PATHS)
    found.add("simd128", best_recording_stream_simd128);
#endif
#if defined(DM_AVX2_PATHS)
    if (processor_has_avx2()) {
        found.add("avx2", best_recording_stream_avx2);
    }
#endif
    return found;
}

void best_delta_stream(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work) {
    best_paths().chosen()(samples, sample_count, packed, work, best_limits);
}

}  // namespace dm
