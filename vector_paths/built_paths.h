#pragma once

// Fills a converter's table. Included only by the one file of each converter
// that fills it: the build defines DM_<SET>_PATHS on each converter's target
// for the sets whose files it builds there, so what this says is that
// file's own (built_sets has internal linkage).

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>

#include "instruction_sets.h"
#include "path_table.h"
#include "processor.h"

namespace dm {

constexpr std::array<bool, instruction_set_count> built_sets {
    true,
#if defined(DM_SSE2_PATHS)
        true,
#else
        false,
#endif
#if defined(DM_NEON_PATHS)
        true,
#else
        false,
#endif
#if defined(DM_SIMD128_PATHS)
        true,
#else
        false,
#endif
#if defined(DM_AVX2_PATHS)
        true,
#else
        false,
#endif
};

template <class Variants, InstructionSet set, class Function>
void add_if_built(PathTable<Function>& table) {
    if constexpr (built_sets[static_cast<std::size_t>(set)]) {
        if (processor_has(set)) {
            table.add(set, Variants::template of<set>());
        }
    }
}

// A converter's table: `portable`, then for each set built here that the
// processor runs, in the list's order, its path, Variants::of<set>().
template <class Variants, class Function, std::size_t... after_portable>
PathTable<Function> built_paths(Function portable, std::index_sequence<after_portable...> /*sets*/) {
    PathTable<Function> table(portable);
    (add_if_built<Variants, static_cast<InstructionSet>(after_portable + 1)>(table), ...);
    return table;
}

// A converter's table, built at the first call (constinit: C programs link
// the library without the C++ run time, whose guards a static built at its
// first use would call). A call that meets the building waits for it.
template <class Function>
class TableBuiltOnce {
public:
    template <class Variants>
    const PathTable<Function>& get(Function portable) {
        if (state_.load(std::memory_order_acquire) != built) {
            int expected = unbuilt;
            if (state_.compare_exchange_strong(expected, building, std::memory_order_acquire)) {
                table_.emplace(built_paths<Variants>(portable, std::make_index_sequence<instruction_set_count - 1>{}));
                state_.store(built, std::memory_order_release);
            }
            while (state_.load(std::memory_order_acquire) != built) {
            }
        }
        return *table_;
    }

private:
    static constexpr int unbuilt = 0;
    static constexpr int building = 1;
    static constexpr int built = 2;
    std::atomic<int> state_{unbuilt};
    std::optional<PathTable<Function>> table_;
};

}  // namespace dm
