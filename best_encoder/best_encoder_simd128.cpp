// Built where the module is made for engines with WebAssembly's 128-bit
// vectors; the package loads the module without them on other engines.
#include <wasm_simd128.h>

#include "best_paths.h"
#include "best_search.h"

namespace dm {

namespace {

using best_search::decision_bytes;

// SSE2's layout: 32 vectors of 4 lanes, index i in lane i / 32 of vector
// i % 32; the fall decisions of vectors 4g .. 4g + 3 make the 16 bits of
// bytes 2g and 2g + 1, lane after lane of each vector.
struct Simd128 {
    static constexpr unsigned vectors = 32;

    static void backward(const std::uint8_t* samples, std::size_t count, std::int32_t* costs, std::uint8_t* decisions) {
        v128_t g[vectors];
        for (unsigned v = 0; v < vectors; ++v) {
            g[v] = wasm_v128_load(costs + 4 * v);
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
            wasm_v128_store(costs + 4 * v, g[v]);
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
    static void step(int sample, v128_t* g, std::uint8_t* decisions) {
        // Each lane's low 16 bits hold sample - level, its high ones 0, so
        // that the dot product of 16-bit pairs gives the square.
        const v128_t sample_lanes = wasm_i32x4_splat(sample & 0xFFFF);
        v128_t landing[vectors];
        for (unsigned v = 0; v < vectors; ++v) {
            const int lowest = 2 * static_cast<int>(v) - (odd ? 128 : 127);
            const v128_t minus_level = wasm_i32x4_make(-lowest & 0xFFFF, (-lowest - 64) & 0xFFFF,
                                                       (-lowest - 128) & 0xFFFF, (-lowest - 192) & 0xFFFF);
            const v128_t gap = wasm_i16x8_add(minus_level, sample_lanes);
            landing[v] = wasm_i32x4_add(g[v], wasm_i32x4_dot_i16x8(gap, gap));
        }
        const v128_t edge = odd ? wasm_i32x4_make(0, 0, 0, best_search::out_of_range)
                                : wasm_i32x4_make(best_search::out_of_range, 0, 0, 0);
        v128_t falls[vectors];
        for (unsigned v = 0; v < vectors; ++v) {
            v128_t rise;
            v128_t fall;
            if (odd) {
                rise = v + 1 < vectors ? landing[v + 1] : wasm_i32x4_shuffle(landing[0], edge, 1, 2, 3, 7);
                fall = landing[v];
            } else {
                rise = landing[v];
                fall = v > 0 ? landing[v - 1] : wasm_i32x4_shuffle(edge, landing[vectors - 1], 0, 4, 5, 6);
            }
            // Equal costs rise; either way the cost is the smaller.
            falls[v] = wasm_i32x4_gt(rise, fall);
            g[v] = wasm_i32x4_min(rise, fall);
        }
        if (keep) {
            for (unsigned group = 0; group < vectors / 4; ++group) {
                const v128_t low = wasm_i16x8_narrow_i32x4(falls[4 * group], falls[4 * group + 1]);
                const v128_t high = wasm_i16x8_narrow_i32x4(falls[4 * group + 2], falls[4 * group + 3]);
                const std::uint32_t bits = wasm_i8x16_bitmask(wasm_i8x16_narrow_i16x8(low, high));
                decisions[2 * group] = static_cast<std::uint8_t>(bits);
                decisions[2 * group + 1] = static_cast<std::uint8_t>(bits >> 8);
            }
        }
    }

    static void normalise(v128_t* g) {
        v128_t least = g[0];
        for (unsigned v = 1; v < vectors; ++v) {
            least = wasm_i32x4_min(least, g[v]);
        }
        least = wasm_i32x4_min(least, wasm_i32x4_shuffle(least, least, 2, 3, 0, 1));
        least = wasm_i32x4_min(least, wasm_i32x4_shuffle(least, least, 1, 0, 3, 2));
        for (unsigned v = 0; v < vectors; ++v) {
            g[v] = wasm_i32x4_sub(g[v], least);
        }
    }
};

}  // namespace

void best_delta_stream_simd128(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work,
                               const BestLimits& limits) {
    best_search::search<Simd128>(samples, sample_count, packed, work, limits);
}

}  // namespace dm
