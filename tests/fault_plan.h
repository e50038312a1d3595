#pragma once

// What the stand-ins of the test copies share: DM_INJECT_FAULT read once, the
// calls counted by kind and logged on standard error as "<call> <n>", and the
// one call that is to fail. Nothing here allocates: the allocator itself is
// among the calls.

#include <cstddef>

// The kinds of call, named as the log and DM_INJECT_FAULT name them.
struct CallNames {
    const char* const* names;
    int count;
};

// Counts a call of kind `call` and tells whether it is the one to fail.
bool planned_to_fail(const CallNames& kinds, int call);

// Writes one line of the log; each system's stand-ins give it.
void write_log(const char* line, std::size_t length);
