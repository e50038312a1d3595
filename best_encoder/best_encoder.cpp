#include "best_encoder.h"

#include "best_paths.h"
#include "best_search.h"
#include "processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "vector_kernel.h"
#endif

namespace dm {

#if defined(DM_AVX2_PATHS)
void best_delta_stream_avx2(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work,
                            const BestLimits& limits);
#endif
#if defined(DM_NEON_PATHS)
void best_delta_stream_neon(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work,
                            const BestLimits& limits);
#endif
#if defined(DM_SIMD128_PATHS)
void best_delta_stream_simd128(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed,
                               void* work, const BestLimits& limits);
#endif

namespace {

using best_search::decision_bytes;
using best_search::levels;

// Index i in place i; decision i in bit i % 8 of byte i / 8.
struct Portable {
    static void backward(const std::uint8_t* samples, std::size_t count, std::int32_t* costs, std::uint8_t* decisions) {
        for (std::size_t done = 0; done < count; done += 2) {
            const std::size_t code = count - 2 - done;
            std::uint8_t* odd = decisions == nullptr ? nullptr : decisions + (code + 1) * decision_bytes;
            std::uint8_t* even = decisions == nullptr ? nullptr : decisions + code * decision_bytes;
            before_odd_step(best_search::sample_value(samples[code + 1]), costs, odd);
            before_even_step(best_search::sample_value(samples[code]), costs, even);
            if ((done + 2) % best_search::normalising_interval == 0) {
                normalise(costs);
            }
        }
        normalise(costs);
    }

    static bool rises(const std::uint8_t* decisions, unsigned index) {
        return (decisions[index / 8] >> (index % 8) & 1U) != 0;
    }

private:
    static std::int32_t square(int value) { return value * value; }

    // From the costs after an even count of codes to those after the odd
    // count before it, whose code lands on level `sample`'s.
    static void before_odd_step(int sample, std::int32_t* costs, std::uint8_t* decisions) {
        std::int32_t landing[levels];
        for (unsigned i = 0; i < levels; ++i) {
            landing[i] = costs[i] + square(sample - (2 * static_cast<int>(i) - 128));
        }
        std::uint8_t bits[decision_bytes] = {};
        for (unsigned i = 0; i + 1 < levels; ++i) {
            const bool rise = landing[i + 1] <= landing[i];
            costs[i] = rise ? landing[i + 1] : landing[i];
            bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] | static_cast<unsigned>(rise) << (i % 8));
        }
        costs[levels - 1] = landing[levels - 1];
        store(decisions, bits);
    }

    static void before_even_step(int sample, std::int32_t* costs, std::uint8_t* decisions) {
        std::int32_t landing[levels];
        for (unsigned i = 0; i < levels; ++i) {
            landing[i] = costs[i] + square(sample - (2 * static_cast<int>(i) - 127));
        }
        std::uint8_t bits[decision_bytes] = {1};
        costs[0] = landing[0];
        for (unsigned i = 1; i < levels; ++i) {
            const bool rise = landing[i] <= landing[i - 1];
            costs[i] = rise ? landing[i] : landing[i - 1];
            bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] | static_cast<unsigned>(rise) << (i % 8));
        }
        store(decisions, bits);
    }

    static void store(std::uint8_t* decisions, const std::uint8_t* bits) {
        if (decisions != nullptr) {
            std::copy(bits, bits + decision_bytes, decisions);
        }
    }

    static void normalise(std::int32_t* costs) {
        const std::int32_t least = *std::min_element(costs, costs + levels);
        for (unsigned i = 0; i < levels; ++i) {
            costs[i] -= least;
        }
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
    static void store_falls(const Vector* falls, std::uint8_t* decisions) {
        for (unsigned group = 0; group < 8; ++group) {
            const Vector low = _mm_packs_epi32(falls[4 * group], falls[4 * group + 1]);
            const Vector high = _mm_packs_epi32(falls[4 * group + 2], falls[4 * group + 3]);
            const int bits = _mm_movemask_epi8(_mm_packs_epi16(low, high));
            decisions[2 * group] = static_cast<std::uint8_t>(bits);
            decisions[2 * group + 1] = static_cast<std::uint8_t>(bits >> 8);
        }
    }
    static bool falls(const std::uint8_t* decisions, unsigned vector, unsigned lane) {
        return best_search::four_lane_falls(decisions, vector, lane);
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
    found.add("portable", best_search::search<Portable>);
#if defined(__SSE2__)
    found.add("sse2", best_search::search<best_search::VectorKernel<Sse2>>);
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

void best_delta_stream(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work) {
    best_paths().chosen()(samples, sample_count, packed, work, best_limits);
}

}  // namespace dm
