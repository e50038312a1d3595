// The portable path, over lanes in plain C++ that compilers may map to
// whatever vectors the processor has.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vector_kernel.h"

namespace dm {

// 8 lanes to a vector.
template <>
struct best_search::Lanes<InstructionSet::portable> {
    // Eight lanes make 16 vectors of a step and let one vector of masks fill a decision byte.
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

    // Copying bytes reads both the 32-bit costs and the 16-bit level pairs without breaking the
    // aliasing rules, and asks no alignment of p.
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
    // Signed overflow would be undefined here, so this relies on the kernel normalising the costs,
    // and on out_of_range being put in only after the code costs are added.
    static Vector add(Vector a, Vector b) {
        return each(a, b, [](std::int32_t x, std::int32_t y) { return x + y; });
    }
    static Vector subtract(Vector a, Vector b) {
        return each(a, b, [](std::int32_t x, std::int32_t y) { return x - y; });
    }
    static Vector greater(Vector a, Vector b) {
        // A tie gives 0, which the kernel stores as a rise.
        return each(a, b, [](std::int32_t x, std::int32_t y) { return x > y ? -1 : 0; });
    }
    static Vector min(Vector a, Vector b) {
        return each(a, b, [](std::int32_t x, std::int32_t y) { return x < y ? x : y; });
    }
    // For level 5 and sample 3 the pairs are (5, 25) and (-6, 1): -30 + 25 = -5, which is (3 -
    // 5)^2 - 3^2.
    static Vector multiply_add(Vector pairs, Vector weights) {
        return each(pairs, weights, [](std::int32_t x, std::int32_t y) { return low(x) * low(y) + high(x) * high(y); });
    }
    static Vector down(Vector v) {
        std::copy(v.lane + 1, v.lane + lanes, v.lane);
        v.lane[lanes - 1] = best_search::out_of_range;
        return v;
    }
    static Vector up(Vector v) {
        // Copies from the top down because the ranges overlap: a forward copy would spread lane 0
        // over the whole vector. v is the function's own copy, so the kernel can still use the
        // unshifted vector as its last rise.
        std::copy_backward(v.lane, v.lane + lanes - 1, v.lane + lanes);
        v.lane[0] = best_search::out_of_range;
        return v;
    }
    static std::int32_t least(Vector v) { return *std::min_element(v.lane, v.lane + lanes); }
    // Reads masks[0] alone, as its eight lanes are a whole byte: lanes 0 and 3 set give 1 + 8 = 9.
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
    // Copying instead of shifting keeps half 0 the first of the pair in memory whatever the byte
    // order, which matches how pair_weights builds the weights.
    static std::int32_t half(std::int32_t x, unsigned which) {
        std::int16_t halves[2];
        std::memcpy(halves, &x, sizeof halves);
        return halves[which];
    }
};

template void best_bytes_in<InstructionSet::portable>(const std::uint8_t* samples, std::size_t sample_count,
                                                      std::uint8_t* packed, void* work, const BestLimits& limits);
// The choice by `prepared` is made at run time, so this compiles the search for both kinds of
// recording source.
template void best_recording_in<InstructionSet::portable>(const float* samples, std::size_t sample_count, double scale,
                                                          bool prepared, std::uint8_t* packed, void* work,
                                                          const BestLimits& limits);

}  // namespace dm
