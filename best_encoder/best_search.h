#pragma once

// The search that every path of the least-squares encoder shares; the paths
// differ only in their kernel, which runs the costs back over a stretch of
// samples.
//
// Level k of the staircase has the parity of k, so 128 levels are open at
// each step: index i stands for level 2i - 128 after an even count of codes
// and for 2i - 127 after an odd one. From even index i a rise leads to odd
// index i and a fall to odd i - 1; from odd index i a rise leads to even
// i + 1 and a fall to even i. Level 0 after no codes is even index 64.
//
// costs[i] after k codes is the least squared error of codes k + 1 .. M from
// index i on, up to a constant that is the same for every index: comparing
// two of them is comparing the true costs. A kernel may add any one amount
// to all the costs of a step, and may scale every cost by one factor; the
// vector ones take one multiply-add of 16-bit pairs (l, l^2) with a source's
// weights: (-2s, 1) for a sample s, l^2 - 2sl = (s - l)^2 - s^2, or
// (-T, 8) for a target T in 1/16 of a unit, l(8l - T) = 8 (T/16 - l)^2 -
// T^2/32. So a code costs 0 .. most_code_cost wherever it lies, 8 * 256^2
// for targets within -128..128. A kernel keeps the costs as 32-bit integers,
// and this is why they fit. Of two levels l and l' at one step, the path
// from l that heads for the best path from l' meets it within 255 codes (it
// moves towards it every code and stays within -128..127): so the costs of
// one step differ by at most 255 * most_code_cost. A kernel subtracts their
// least from them at least every `normalising_interval` codes; in between
// they move by at most most_code_cost a code, so they stay within the bound
// checked below, and 32 bits hold every sum. The edges of the range take a
// stand-in cost, INT32_MAX, that no sum reaches.
//
// Decisions are kept as 16 bytes a step, each path in its own order; the
// walk from level 0 follows them. A decision is to rise when rising costs no
// more than falling, which gives the first rise among equal paths.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "best_paths.h"
#include "recording_levels.h"

namespace dm::best_search {

constexpr std::size_t levels = 128;
constexpr std::size_t costs_bytes = levels * sizeof(std::int32_t);
constexpr std::size_t decision_bytes = levels / 8;
constexpr std::int64_t most_code_cost = std::int64_t{8} * 256 * 256;
constexpr std::size_t normalising_interval = 1024;
static_assert(255 * most_code_cost + (normalising_interval + 1) * most_code_cost < std::int64_t{1} << 30,
              "the costs between two normalisings must fit 32 bits");
constexpr std::int32_t out_of_range = std::numeric_limits<std::int32_t>::max();
constexpr unsigned start_index = 64;
// The work area's own alignment, whatever the caller's.
constexpr std::size_t work_alignment = 64;
// Levels of checkpoints: limits of 2 checkpoints still reach every size_t count.
constexpr unsigned most_depth = 64;

// The costs after the last code, the same for every index.
inline constexpr std::int32_t no_more_costs[levels] = {};

// How a count of codes is cut: spans[0] codes to a block, whose decisions
// are kept at once, and spans[j] codes to a stretch at level j, cut into
// stretches of level j - 1 at checkpoints, of which kept[j] are stored.
struct Plan {
    unsigned depth = 0;
    std::size_t spans[most_depth + 1] = {};
    std::size_t kept[most_depth + 1] = {};
};

inline std::size_t round_up_to_8(std::size_t count) { return (count + 7) / 8 * 8; }

// Stretches of `span` that `count` is cut into, for any count.
inline std::size_t parts_of(std::size_t count, std::size_t span) { return count / span + (count % span != 0 ? 1 : 0); }

// The integer square root, by Newton's steps down from above it.
inline std::size_t square_root(std::size_t value) {
    if (value < 2) {
        return value;
    }
    std::size_t root = value / 2 + 1;
    for (std::size_t next = (root + value / root) / 2; next < root; next = (root + value / root) / 2) {
        root = next;
    }
    return root;
}

// For codes > 0.
inline Plan plan_for(std::size_t codes, const BestLimits& limits) {
    Plan plan;
    const std::size_t block = limits.longest_block;
    const std::size_t most = limits.most_checkpoints;
    if (codes <= limits.longest_single_pass) {
        plan.spans[0] = codes;
        return plan;
    }
    if (codes / most < block || (codes / most == block && codes % most == 0)) {
        // One level: blocks of about sqrt(32 codes), which makes the
        // decisions (16 bytes a code) and the checkpoints (512 bytes each)
        // about as long.
        const std::size_t fewest = parts_of(codes, most);
        plan.depth = 1;
        plan.spans[0] = std::min(block, round_up_to_8(std::max(fewest, square_root(codes) * 6)));
        plan.spans[1] = codes;
    } else {
        plan.spans[0] = block;
        while (plan.spans[plan.depth] < codes) {
            const std::size_t span = plan.spans[plan.depth];
            plan.spans[++plan.depth] = span > codes / most ? codes : span * most;
        }
    }
    for (unsigned level = 1; level <= plan.depth; ++level) {
        plan.kept[level] = parts_of(std::min(plan.spans[level], codes), plan.spans[level - 1]) - 1;
    }
    return plan;
}

inline std::size_t work_length(std::size_t sample_count, const BestLimits& limits) {
    const std::size_t codes = sample_count / 8 * 8;
    if (codes == 0) {
        return 0;
    }
    const Plan plan = plan_for(codes, limits);
    std::size_t length = work_alignment + costs_bytes + plan.spans[0] * decision_bytes;
    for (unsigned level = 1; level <= plan.depth; ++level) {
        length += plan.kept[level] * costs_bytes;
    }
    return length;
}

// Kernel::backward(source, count, costs, decisions) takes the costs after
// the first `count` codes of `source` (count even, the first code's step
// even) to the costs before them, least 0, and writes each code's decisions
// to `decisions` unless it is null. Kernel::rises(decisions, index) reads
// one. A source gives weights(k), the multiply-add's other half for code k;
// same(a, b), whether codes a and b weigh alike; and from(k), the source
// from code k on.
template <class Kernel, class Source>
class Search {
public:
    Search(const Source& source, std::uint8_t* packed, void* work, const Plan& plan)
        : source_(source), packed_(packed), plan_(plan) {
        auto* bytes = static_cast<std::uint8_t*>(work);
        bytes += (work_alignment - reinterpret_cast<std::uintptr_t>(bytes) % work_alignment) % work_alignment;
        costs_ = reinterpret_cast<std::int32_t*>(bytes);
        bytes += costs_bytes;
        for (unsigned level = 1; level <= plan.depth; ++level) {
            kept_[level] = reinterpret_cast<std::int32_t*>(bytes);
            bytes += plan.kept[level] * costs_bytes;
        }
        decisions_ = bytes;
    }

    void run(std::size_t codes) { solve(plan_.depth, 0, codes, no_more_costs); }

private:
    // Writes the codes of `count` codes from `first`, given the costs after them.
    // Recurses once per level of checkpoints, a handful at most (plan_.depth).
    void solve(  // NOLINT(misc-no-recursion)
        unsigned level, std::size_t first, std::size_t count, const std::int32_t* costs_after) {
        std::memcpy(costs_, costs_after, costs_bytes);
        if (level == 0) {
            Kernel::backward(source_.from(first), count, costs_, decisions_);
            walk(first, count);
            return;
        }
        const std::size_t span = plan_.spans[level - 1];
        const std::size_t parts = parts_of(count, span);
        std::int32_t* kept = kept_[level];
        // The first part's costs are never needed: the walk knows its level.
        for (std::size_t part = parts - 1; part > 0; --part) {
            const std::size_t start = part * span;
            Kernel::backward(source_.from(first + start), std::min(span, count - start), costs_, nullptr);
            std::memcpy(kept + (part - 1) * levels, costs_, costs_bytes);
        }
        for (std::size_t part = 0; part < parts; ++part) {
            const std::size_t start = part * span;
            solve(level - 1, first + start, std::min(span, count - start),
                  part + 1 < parts ? kept + part * levels : costs_after);
        }
    }

    void walk(std::size_t first, std::size_t count) {
        for (std::size_t code = 0; code < count; code += 8) {
            unsigned byte = 0;
            for (unsigned bit = 0; bit < 8; bit += 2) {
                const std::uint8_t* even = decisions_ + (code + bit) * decision_bytes;
                const bool first_rises = Kernel::rises(even, index_);
                index_ -= first_rises ? 0 : 1;
                const bool second_rises = Kernel::rises(even + decision_bytes, index_);
                index_ += second_rises ? 1 : 0;
                byte |= static_cast<unsigned>(first_rises) << bit | static_cast<unsigned>(second_rises) << (bit + 1);
            }
            packed_[(first + code) / 8] = static_cast<std::uint8_t>(byte);
        }
    }

    Source source_;
    std::uint8_t* packed_;
    const Plan& plan_;
    std::int32_t* costs_;
    std::int32_t* kept_[most_depth + 1] = {};
    std::uint8_t* decisions_;
    unsigned index_ = start_index;
};

template <class Kernel, class Source>
void search(const Source& source, std::size_t sample_count, std::uint8_t* packed, void* work,
            const BestLimits& limits) {
    const std::size_t codes = sample_count / 8 * 8;
    if (codes == 0) {
        return;
    }
    const Plan plan = plan_for(codes, limits);
    Search<Kernel, Source>(source, packed, work, plan).run(codes);
}

// Level l and l * l of every index as 16-bit pairs, for a multiply-add with
// (-2s, 1), in the order of a path whose vectors hold `lanes` costs: index i
// in lane i / vectors of vector i % vectors. pairs[0] holds the even levels,
// pairs[1] the odd ones.
template <unsigned lanes>
struct LevelPairs {
    static constexpr unsigned vectors = levels / lanes;
    alignas(64) std::int16_t pairs[2][2 * levels] = {};

    constexpr LevelPairs() {
        for (unsigned odd = 0; odd < 2; ++odd) {
            for (unsigned i = 0; i < levels; ++i) {
                const int level = 2 * static_cast<int>(i) - 128 + static_cast<int>(odd);
                const std::size_t place = i % vectors * lanes + i / vectors;
                pairs[odd][2 * place] = static_cast<std::int16_t>(level);
                pairs[odd][2 * place + 1] = static_cast<std::int16_t>(level * level);
            }
        }
    }
};

// The other half of the multiply-add, for every 32-bit lane: the pair in the
// order of memory, as the table's pairs lie, whatever the byte order.
inline std::int32_t pair_weights(int of_level, int of_square) {
    const std::int16_t pair[2] = {static_cast<std::int16_t>(of_level), static_cast<std::int16_t>(of_square)};
    std::int32_t weights = 0;
    std::memcpy(&weights, pair, sizeof weights);
    return weights;
}

// Signed 8-bit samples.
struct SampleBytes {
    const std::uint8_t* samples;

    std::int32_t weights(std::size_t k) const { return pair_weights(-2 * static_cast<std::int8_t>(samples[k]), 1); }
    bool same(std::size_t a, std::size_t b) const { return samples[a] == samples[b]; }
    SampleBytes from(std::size_t first) const { return {samples + first}; }
};

// A recording's float samples at a scale: against their targets, or, for
// DMBEST's stream of the sample file made from them, against their
// prepared samples.
template <bool prepared>
struct RecordingSamples {
    const float* samples;
    double scale;

    std::int32_t weights(std::size_t k) const {
        return prepared ? pair_weights(-2 * recording::prepared_of(samples[k], scale), 1)
                        : pair_weights(-recording::target_of(samples[k], scale), 8);
    }
    bool same(std::size_t a, std::size_t b) const { return samples[a] == samples[b]; }
    RecordingSamples from(std::size_t first) const { return {samples + first, scale}; }
};

template <class Kernel>
void search_bytes(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, void* work,
                  const BestLimits& limits) {
    search<Kernel>(SampleBytes{samples}, sample_count, packed, work, limits);
}

template <class Kernel>
void search_recording(const float* samples, std::size_t sample_count, double scale, bool prepared, std::uint8_t* packed,
                      void* work, const BestLimits& limits) {
    if (prepared) {
        search<Kernel>(RecordingSamples<true>{samples, scale}, sample_count, packed, work, limits);
    } else {
        search<Kernel>(RecordingSamples<false>{samples, scale}, sample_count, packed, work, limits);
    }
}

}  // namespace dm::best_search
