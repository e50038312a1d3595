#pragma once

// What the stand-ins of the test copies share: DM_INJECT_FAULT read once, the
// calls counted by kind and logged on standard error as "<call> <n>", and the
// one call that is to fail. DM_INJECT_SHRINK=<call>:<n>:<length> cuts the
// input file to that length right before that call, as another process may
// while the program reads or converts it, and logs "<call> <n> shrinks the
// input". Nothing here allocates: the allocator itself is among the calls.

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

// Cuts the input file, the one the program opened for reading, to `length`
// bytes; each system's stand-ins give it.
void shrink_input(unsigned long long length);
