#pragma once

// The instruction sets that the converters have paths for, in the order a
// converter prefers them: of the paths that are built and that the processor
// can run, it takes the last. vector_paths/instruction_sets.cmake reads this
// list and says where each set is built.

#include <array>
#include <cstddef>

namespace dm {

enum class InstructionSet : unsigned char {
    portable,
    sse2,
    neon,
    simd128,
    avx2,
};

inline constexpr std::array<const char*, 5> instruction_set_names{"portable", "sse2", "neon", "simd128", "avx2"};
inline constexpr std::size_t instruction_set_count = instruction_set_names.size();
static_assert(static_cast<std::size_t>(InstructionSet::avx2) + 1 == instruction_set_count,
              "a name for every instruction set");

constexpr const char* name_of(InstructionSet set) {
    const auto index = static_cast<std::size_t>(set);
    return instruction_set_names.at(index);
}

}  // namespace dm
