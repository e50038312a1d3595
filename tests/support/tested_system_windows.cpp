// What Windows programs can do, run natively or under Wine, and what Windows
// reports of its processor.
#include <windows.h>

#include <string>

#include "tested_system.h"

const char* byte_name_obstacle() {
    return "Windows gives a program its arguments as UTF-16, in which no byte stands alone";
}

bool refuses_names_that_are_not_utf8() { return false; }

// A named pipe stands for standard input.
const char* pipe_name_obstacle() { return nullptr; }

const char* closed_output_obstacle() { return nullptr; }

// The folder is ignored because the answer is the same for each one, whereas the POSIX version has
// to probe it.
const char* unnamed_file_obstacle(const std::string& /*dir*/) {
    return "Windows has no file without a name: a new one has a hidden name until it is placed";
}

// Keeping a replaced file read-only is a separate ability, answered by read_only_obstacle.
const char* mode_bits_obstacle() { return "Windows keeps no mode bits, only a read-only attribute"; }

const char* mapped_shrink_obstacle() { return "Windows does not let a mapped file shrink (ERROR_USER_MAPPED_FILE)"; }

const char* first_read_cut_obstacle() {
    return "a regular input is mapped here, not read; fault_injection_test cuts one that is read";
}

const char* fixed_memory_obstacle() { return "only a WASI program's memory ends at 4 GiB whatever the machine has"; }

const char* interrupted_output_obstacle() { return nullptr; }

const char* read_only_obstacle() { return nullptr; }

bool programs_under_wasi() { return false; }

// Looks the name up in a table and asks Windows about the matching feature: "avx2" gives {true,
// nullptr} or {false, nullptr}, both definite answers.
ReportedSet reported_instruction_set(const std::string& name) {
    struct Feature {
        const char* set;
        DWORD feature;
    };
    // The names must be spelled as in instruction_set_names, since they are matched as text.
    static constexpr Feature features[] = {
        {"sse2", PF_XMMI64_INSTRUCTIONS_AVAILABLE},
        {"avx2", PF_AVX2_INSTRUCTIONS_AVAILABLE},
        {"neon", PF_ARM_NEON_INSTRUCTIONS_AVAILABLE},
    };
    for (const Feature& feature : features) {
        if (name == feature.set) {
            // The call returns a BOOL, an int, which the braces would refuse to narrow to bool
            // without the comparison.
            return {IsProcessorFeaturePresent(feature.feature) != 0, nullptr};
        }
    }
    // "portable" and "simd128" end here; with a reason set, the false is no answer about the
    // processor.
    return {false, "the tests do not ask this system about this set"};
}
