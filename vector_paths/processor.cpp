// Built without the options of any instruction set, so that nothing here
// runs an instruction the processor may lack.
#include "processor.h"

#include <atomic>
#include <cstddef>

#if defined(__arm__)
#include <sys/auxv.h>
#endif

namespace dm {

namespace {

bool ask(InstructionSet set) {
    switch (set) {
        case InstructionSet::avx2:
#if defined(__x86_64__) || defined(__i386__)
            return __builtin_cpu_supports("avx2") != 0;
#else
            return false;
#endif
        case InstructionSet::neon:
#if defined(__arm__)
            // A 32-bit ARM processor may lack it; the kernel tells whether this one has it.
            return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
#else
            // Every aarch64 processor has it.
            return true;
#endif
        case InstructionSet::portable:
        case InstructionSet::sse2:     // every x86-64 processor, the only one it is built for
        case InstructionSet::simd128:  // built only into the module for engines that have it
            break;
    }
    return true;
}

// Bit 1 + i says whether the processor has set i; bit 0, that it was asked.
// Two threads that ask at once get the same answers.
constinit std::atomic<unsigned> answers{0};

}  // namespace

bool processor_has(InstructionSet set) {
    unsigned known = answers.load(std::memory_order_relaxed);
    if (known == 0) {
        known = 1;
        for (std::size_t i = 0; i < instruction_set_count; ++i) {
            known |= (ask(static_cast<InstructionSet>(i)) ? 2U : 0U) << i;
        }
        answers.store(known, std::memory_order_relaxed);
    }
    return ((known >> (static_cast<unsigned>(set) + 1)) & 1U) != 0;
}

}  // namespace dm
