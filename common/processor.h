#pragma once

#include <cstddef>

#if defined(DM_NEON_PATHS) && !defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace dm {

#if defined(DM_AVX2_PATHS)
// Whether this processor can run the AVX2 paths that were built.
inline bool processor_has_avx2() { return __builtin_cpu_supports("avx2") != 0; }
#endif

#if defined(DM_NEON_PATHS)
#if defined(__aarch64__)
// Every aarch64 processor has NEON.
constexpr bool processor_has_neon() { return true; }
#else
// A 32-bit ARM processor may lack it; the kernel tells whether this one has it.
inline bool processor_has_neon() { return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0; }
#endif
#endif

// The ways a converter can run on this processor, named for tests and
// benchmarks: the portable one first, the one the converter runs last.
template <class Function>
struct Paths {
    struct Path {
        const char* name;
        Function function;
    };
    Path paths[3];
    std::size_t count = 0;

    void add(const char* name, Function function) { paths[count++] = {name, function}; }
    Function chosen() const { return paths[count - 1].function; }
    const Path* begin() const { return paths; }
    const Path* end() const { return paths + count; }
};

}  // namespace dm
