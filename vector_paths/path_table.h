#pragma once

#include <array>
#include <cstddef>
#include <cstdlib>

#include "instruction_sets.h"

namespace dm {

// The ways a converter can run on this processor, one per instruction set at
// most, in the order of instruction_sets.h: the portable one first, the one
// the converter runs last. Named for tests and benchmarks.
template <class Function>
class PathTable {
public:
    struct Path {
        InstructionSet set;
        const char* name;
        Function function;
    };

    explicit PathTable(Function portable) { add(InstructionSet::portable, portable); }

    // A set out of the list's order, or added twice, is a fault of the
    // converter's table, stopped here: the table has room for one path of
    // each set and no more.
    void add(InstructionSet set, Function function) {
        if (count_ > 0 && set <= paths_[count_ - 1].set) {
            std::abort();
        }
        paths_[count_++] = {set, name_of(set), function};
    }

    // The path of `set`, or null where it is not in the table.
    Function find(InstructionSet set) const {
        for (const Path& path : *this) {
            if (path.set == set) {
                return path.function;
            }
        }
        return nullptr;
    }

    Function chosen() const { return paths_[count_ - 1].function; }
    const Path* begin() const { return paths_.data(); }
    const Path* end() const { return paths_.data() + count_; }

private:
    std::array<Path, instruction_set_count> paths_{};
    std::size_t count_ = 0;
};

}  // namespace dm
