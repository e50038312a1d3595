// What the WASI programs can do under Node, which runs them, and what a
// WebAssembly module can run.
#include <string>

#include "tested_system.h"

const char* byte_name_obstacle() { return nullptr; }

// Node gives a WASI program U+FFFD in place of bytes that are not UTF-8.
bool refuses_names_that_are_not_utf8() { return true; }

const char* unnamed_file_obstacle(const std::string& /*dir*/) { return "WASI has no file without a name"; }

const char* mode_bits_obstacle() { return "WASI gives a program no mode bits"; }

const char* pipe_name_obstacle() {
    return "a WASI runtime follows /dev/stdin and /dev/stdout to their targets, and a pipe's has no path";
}

const char* closed_output_obstacle() {
    return "Node puts /dev/null in place of a closed standard output before a WASI program starts";
}

const char* mapped_shrink_obstacle() { return "WASI maps no file: the input is read whole before it is converted"; }

// Node reads for the program in one call that no test can time: a script
// loaded into Node cuts the input right before it.
const char* first_read_cut_obstacle() { return nullptr; }

const char* fixed_memory_obstacle() { return nullptr; }

const char* interrupted_output_obstacle() {
    return "WASI has no signals: an interrupted run leaves its new file's hidden name";
}

const char* read_only_obstacle() {
    return "WASI has no file modes: the file that replaces another is the runtime's, writable";
}

bool programs_under_wasi() { return true; }

// An engine cannot be asked for its 128-bit vectors, but one that lacks them
// does not load a module built with them: the build's word is the answer.
ReportedSet reported_instruction_set(const std::string& name) {
    if (name == "simd128") {
#if defined(__wasm_simd128__)
        return {true, nullptr};
#else
        return {false, nullptr};
#endif
    }
    return {false, "the tests do not ask this system about this set"};
}
