#include "best_encoder.h"

#include "best_paths.h"
#include "best_search.h"
#include "processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

// 32 vectors of 4 lanes: index i in lane i / 32 of vector i % 32. The fall
// decisions of vectors 4g .. 4g + 3 make the 16 bits of bytes 2g and 2g + 1,
// lane after lane of each vector.
struct Sse2 {
    static constexpr unsigned vectors = 32;

    static void backward(const std::uint8_t* samples, std::size_t count, std::int32_t* costs, std::uint8_t* decisions) {
        __m128i g[vectors];
        for (unsigned v = 0; v < vectors; ++v) {
            g[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(costs) + v);
        }
        for (std::size_t done = 0; done < count; done += 2) {
            const std::size_t code = count - 2 - done;
            if (decisions == nullptr) {
                step<true, false>(best_search::sample_value(samples[code + 1]), g, nullptr);
                step<false, false>(best_search::sample_value(samples[code]), g, nullptr);
            } else {
                step<true, true>(best_search::sample_value(samples[code + 1]), g,
                                 decisions + (code + 1) * decision_bytes);
                step<false, true>(best_search::sample_value(samples[code]), g, decisions + code * decision_bytes);
            }
            if ((done + 2) % best_search::normalising_interval == 0) {
                normalise(g);
            }
        }
        normalise(g);
        for (unsigned v = 0; v < vectors; ++v) {
            _mm_store_si128(reinterpret_cast<__m128i*>(costs) + v, g[v]);
        }
    }

    static bool rises(const std::uint8_t* decisions, unsigned index) {
        const unsigned v = index % vectors;
        const unsigned bit = 4 * (v % 4) + index / vectors;
        return (decisions[2 * (v / 4) + bit / 8] >> (bit % 8) & 1U) == 0;
    }

private:
    // Before an odd step the costs are of even levels, and a rise from
    // index i lands on i + 1; before an even one a fall lands on i - 1.
    template <bool odd, bool keep>
    static void step(int sample, __m128i* g, std::uint8_t* decisions) {
        // Each lane's low 16 bits hold sample - level, its high ones 0, so
        // that madd gives the square.
        const __m128i sample_lanes = _mm_set1_epi32(sample & 0xFFFF);
        __m128i landing[vectors];
        for (unsigned v = 0; v < vectors; ++v) {
            const int lowest = 2 * static_cast<int>(v) - (odd ? 128 : 127);
            const __m128i minus_level = _mm_setr_epi32(-lowest & 0xFFFF, (-lowest - 64) & 0xFFFF,
                                                       (-lowest - 128) & 0xFFFF, (-lowest - 192) & 0xFFFF);
            const __m128i gap = _mm_add_epi16(minus_level, sample_lanes);
            landing[v] = _mm_add_epi32(g[v], _mm_madd_epi16(gap, gap));
        }
        __m128i falls[vectors];
        for (unsigned v = 0; v < vectors; ++v) {
            __m128i rise;
            __m128i fall;
            if (odd) {
                rise = v + 1 < vectors ? landing[v + 1]
                                       : _mm_or_si128(_mm_srli_si128(landing[0], 4),
                                                      _mm_setr_epi32(0, 0, 0, best_search::out_of_range));
                fall = landing[v];
            } else {
                rise = landing[v];
                fall = v > 0 ? landing[v - 1]
                             : _mm_or_si128(_mm_slli_si128(landing[vectors - 1], 4),
                                            _mm_setr_epi32(best_search::out_of_range, 0, 0, 0));
            }
            const __m128i falling = _mm_cmpgt_epi32(rise, fall);
            g[v] = _mm_or_si128(_mm_and_si128(falling, fall), _mm_andnot_si128(falling, rise));
            falls[v] = falling;
        }
        if (keep) {
            for (unsigned group = 0; group < vectors / 4; ++group) {
                const __m128i low = _mm_packs_epi32(falls[4 * group], falls[4 * group + 1]);
                const __m128i high = _mm_packs_epi32(falls[4 * group + 2], falls[4 * group + 3]);
                const int bits = _mm_movemask_epi8(_mm_packs_epi16(low, high));
                decisions[2 * group] = static_cast<std::uint8_t>(bits);
                decisions[2 * group + 1] = static_cast<std::uint8_t>(bits >> 8);
            }
        }
    }

    static void normalise(__m128i* g) {
        __m128i least = g[0];
        for (unsigned v = 1; v < vectors; ++v) {
            const __m128i greater = _mm_cmpgt_epi32(least, g[v]);
            least = _mm_or_si128(_mm_and_si128(greater, g[v]), _mm_andnot_si128(greater, least));
        }
        for (const int shift : {8, 4}) {
            const __m128i other = _mm_srli_si128(least, shift);
            const __m128i greater = _mm_cmpgt_epi32(least, other);
            least = _mm_or_si128(_mm_and_si128(greater, other), _mm_andnot_si128(greater, least));
        }
        const __m128i all = _mm_shuffle_epi32(least, 0);
        for (unsigned v = 0; v < vectors; ++v) {
            g[v] = _mm_sub_epi32(g[v], all);
        }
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
    found.add("sse2", best_search::search<Sse2>);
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
