#pragma once

// The kernel of the search (best_search.h) over vectors of 32-bit costs:
// index i in lane i / vectors of vector i % vectors, so that the neighbour
// of a cost is the same lane of the next vector, bar one vector a step whose
// lanes move by one. A lane set V gives:
//   Vector, lanes; load(p) of an aligned vector; store(p, v); splat(x);
//   add, subtract, min, greater (all ones where a > b);
//   multiply_add(pairs, weights): lo * lo + hi * hi of the 16-bit pairs;
//   down(v): lane j takes lane j + 1, the top lane out_of_range;
//   up(v): lane j takes lane j - 1, lane 0 out_of_range;
//   least(v): the least lane;
//   byte_of(masks): of 8 / lanes vectors of masks, bit lanes * m + j set
//   where lane j of mask m is all ones; or, in its place, vectors_a_store
//   and store_masks(bytes, masks), which writes the bytes of that many
//   vectors of masks at once, as byte_of would one after another.
// The decisions of a step are 16 bytes: bit b % 8 of byte b / 8, where
// b = lanes * v + j for lane j of vector v, is set for a fall.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "best_paths.h"
#include "best_search.h"
#include "instruction_sets.h"

// Clang unrolls neither the loops over a step's vectors nor inlines the step
// for WebAssembly's 32 vectors, and the engines then keep the costs in
// memory: done so, an encode takes a fifth less time.
#if defined(__wasm__)
#define DM_WASM_UNROLLED _Pragma("clang loop unroll(full)")
#define DM_WASM_INLINED [[gnu::always_inline]]
#else
#define DM_WASM_UNROLLED
#define DM_WASM_INLINED
#endif

namespace dm::best_search {

// The lane set of each instruction set, in best_encoder_<set>.cpp.
template <InstructionSet set>
struct Lanes;

template <class V>
struct VectorKernel {
    using Vector = typename V::Vector;
    static constexpr unsigned vectors = levels / V::lanes;
    static constexpr unsigned vectors_a_byte = 8 / V::lanes;
    // A lane set with store_masks writes the decisions of vectors_a_store
    // vectors, whole bytes of them, at once; the others a byte at a time.
    static constexpr unsigned vectors_a_store = [] {
        if constexpr (requires { V::vectors_a_store; }) {
            return V::vectors_a_store;
        } else {
            return vectors_a_byte;
        }
    }();
    static constexpr unsigned bytes_a_store = vectors_a_store / vectors_a_byte;
#if defined(__wasm__)
    // Read from memory, never written: Chromium builds a vector constant
    // from scalar moves at each use, where a load is one instruction, and an
    // encode takes a tenth more time so.
    static inline LevelPairs<V::lanes> table{};
#else
    static constexpr LevelPairs<V::lanes> table{};
#endif

    template <class Source>
    static void backward(const Source& source, std::size_t count, std::int32_t* costs, std::uint8_t* decisions) {
        Vector g[vectors];
        for (unsigned v = 0; v < vectors; ++v) {
            g[v] = V::load(costs + v * V::lanes);
        }
        std::size_t since_normalised = 0;
        std::size_t pairs_to_look = 0;
        WeightWindow<Source> weights(source, count);
        for (std::size_t done = 0; done < count; done += 2) {
            const std::size_t code = count - 2 - done;
            const bool look = pairs_to_look == 0 && in_long_run(source, code);
            Vector before[vectors];
            if (look) {
                std::copy(g, g + vectors, before);
                pairs_to_look = steady_look_interval;
            } else if (pairs_to_look > 0) {
                --pairs_to_look;
            }
            if (decisions == nullptr) {
                step<true, false>(weights.at(code + 1), g, nullptr);
                step<false, false>(weights.at(code), g, nullptr);
            } else {
                step<true, true>(weights.at(code + 1), g, decisions + (code + 1) * decision_bytes);
                step<false, true>(weights.at(code), g, decisions + code * decision_bytes);
            }
            since_normalised += 2;
            if (look && moved_as_one(before, g)) {
                done += skip_run(source, code, decisions);
            }
            if (since_normalised == normalising_interval) {
                normalise(g);
                since_normalised = 0;
            }
        }
        normalise(g);
        for (unsigned v = 0; v < vectors; ++v) {
            V::store(costs + v * V::lanes, g[v]);
        }
    }

    static bool rises(const std::uint8_t* decisions, unsigned index) {
        const unsigned bit = V::lanes * (index % vectors) + index / vectors;
        return (decisions[bit / 8] >> (bit % 8) & 1U) == 0;
    }

private:
    // The weights of the codes, asked for in falling order, taken a batch at
    // a time: a compiler converts a recording's samples in vectors then.
    template <class Source>
    class WeightWindow {
    public:
        WeightWindow(const Source& source, std::size_t count) : source_(source), first_(count) {}

        std::int32_t at(std::size_t code) {
            if (code < first_) {
                const std::size_t end = code + 1;
                first_ = end - std::min(end, batch);
                for (std::size_t k = first_; k < end; ++k) {
                    batch_[k - first_] = source_.weights(k);
                }
            }
            return batch_[code - first_];
        }

    private:
        static constexpr std::size_t batch = 256;
        const Source& source_;
        std::size_t first_;
        std::int32_t batch_[batch] = {};
    };

    // Before an odd step the costs are of even levels, and a rise from index
    // i lands on i + 1, a fall on i; before an even step a rise lands on i,
    // a fall on i - 1. Each vector is overwritten once the landing costs that
    // read it are taken.
    static void store_decisions(std::uint8_t* bytes, const Vector* masks) {
        if constexpr (requires { V::store_masks(bytes, masks); }) {
            V::store_masks(bytes, masks);
        } else {
            *bytes = V::byte_of(masks);
        }
    }

    template <bool odd, bool keep>
    DM_WASM_INLINED static void step(std::int32_t sample_weights, Vector* g, std::uint8_t* decisions) {
        const Vector weights = V::splat(sample_weights);
        const std::int16_t* pairs = table.pairs[odd ? 0 : 1];
        const auto landing = [&](unsigned v) {
            return V::add(g[v], V::multiply_add(V::load(pairs + 2 * V::lanes * v), weights));
        };
        Vector masks[vectors_a_store];
        const auto choose = [&](unsigned v, Vector rise, Vector fall) {
            g[v] = V::min(rise, fall);
            if (keep) {
                masks[v % vectors_a_store] = V::greater(rise, fall);
                if (v % vectors_a_store == vectors_a_store - 1) {
                    store_decisions(decisions + std::size_t{v / vectors_a_store} * bytes_a_store, masks);
                }
            }
        };
        if (odd) {
            const Vector first = landing(0);
            Vector fall = first;
            DM_WASM_UNROLLED
            for (unsigned v = 0; v + 1 < vectors; ++v) {
                const Vector rise = landing(v + 1);
                choose(v, rise, fall);
                fall = rise;
            }
            choose(vectors - 1, V::down(first), fall);
        } else {
            const Vector last = landing(vectors - 1);
            Vector fall = V::up(last);
            DM_WASM_UNROLLED
            for (unsigned v = 0; v + 1 < vectors; ++v) {
                const Vector rise = landing(v);
                choose(v, rise, fall);
                fall = rise;
            }
            choose(vectors - 1, last, fall);
        }
    }

    // A steady sample takes the costs, once its pair of codes has moved them
    // all by one amount, only further by that amount: each pair of codes
    // before it in the run decides as this one did. So in long runs, as of
    // silence, the kernel looks now and then whether the costs have settled.
    static constexpr std::size_t steady_run = 128;
    static constexpr std::size_t steady_look_interval = 64;

    // Whether the pair of codes from `code` and the steady_run samples
    // before it have one sample.
    template <class Source>
    static bool in_long_run(const Source& source, std::size_t code) {
        if (code < steady_run || !source.same(code + 1, code)) {
            return false;
        }
        for (std::size_t k = code - steady_run; k < code; ++k) {
            if (!source.same(k, code)) {
                return false;
            }
        }
        return true;
    }

    static bool moved_as_one(const Vector* before, const Vector* after) {
        Vector least = V::subtract(after[0], before[0]);
        Vector least_negated = V::subtract(before[0], after[0]);
        for (unsigned v = 1; v < vectors; ++v) {
            least = V::min(least, V::subtract(after[v], before[v]));
            least_negated = V::min(least_negated, V::subtract(before[v], after[v]));
        }
        return V::least(least) == -V::least(least_negated);
    }

    // Takes the decisions of the pair at `code` for every pair of the run
    // before it; returns the codes taken.
    template <class Source>
    static std::size_t skip_run(const Source& source, std::size_t code, std::uint8_t* decisions) {
        std::size_t start = code;
        while (start >= 2 && source.same(start - 2, code) && source.same(start - 1, code)) {
            start -= 2;
            if (decisions != nullptr) {
                std::memcpy(decisions + start * decision_bytes, decisions + code * decision_bytes, 2 * decision_bytes);
            }
        }
        return code - start;
    }

    static void normalise(Vector* g) {
        Vector least = g[0];
        for (unsigned v = 1; v < vectors; ++v) {
            least = V::min(least, g[v]);
        }
        const Vector all = V::splat(V::least(least));
        for (unsigned v = 0; v < vectors; ++v) {
            g[v] = V::subtract(g[v], all);
        }
    }
};

}  // namespace dm::best_search

namespace dm {

template <InstructionSet set>
void best_bytes_in(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work,
                   const BestLimits& limits) {
    using Kernel = best_search::VectorKernel<best_search::Lanes<set>>;
    best_search::search_bytes<Kernel>(samples, sample_count, packed, work, limits);
}

template <InstructionSet set>
void best_recording_in(const float* samples, std::size_t sample_count, double scale, bool prepared,
                       std::uint8_t* packed, void* work, const BestLimits& limits) {
    using Kernel = best_search::VectorKernel<best_search::Lanes<set>>;
    best_search::search_recording<Kernel>(samples, sample_count, scale, prepared, packed, work, limits);
}

}  // namespace dm

#undef DM_WASM_UNROLLED
#undef DM_WASM_INLINED
