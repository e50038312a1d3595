// What Linux's programs can do, run natively or under an emulator, and what
// Linux reports of its processor.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "tested_system.h"

const char* byte_name_obstacle() { return nullptr; }

bool refuses_names_that_are_not_utf8() { return false; }

const char* pipe_name_obstacle() { return nullptr; }

const char* closed_output_obstacle() { return nullptr; }

const char* unnamed_file_obstacle(const std::string& dir) {
#if defined(O_TMPFILE)
    const int probe = open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe >= 0) {
        close(probe);
        return nullptr;
    }
#else
    (void)dir;
#endif
    return "the test's folder takes no unnamed files";
}

const char* mode_bits_obstacle() { return nullptr; }

const char* mapped_shrink_obstacle() { return nullptr; }

const char* first_read_cut_obstacle() {
    return "a regular input is mapped here, not read; fault_injection_test cuts one that is read";
}

const char* fixed_memory_obstacle() { return "only a WASI program's memory ends at 4 GiB whatever the machine has"; }

const char* interrupted_output_obstacle() { return nullptr; }

const char* read_only_obstacle() { return nullptr; }

bool programs_under_wasi() { return false; }

namespace {

// Whether the "flags" line of /proc/cpuinfo, the kernel's list of what its
// x86 processor has, names `flag`.
[[maybe_unused]] ReportedSet listed_in_cpuinfo(const std::string& flag) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    if (!cpuinfo) {
        return {false, "the system has no /proc/cpuinfo"};
    }
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("flags", 0) == 0) {
            std::istringstream flags(line.substr(line.find(':') + 1));
            for (std::string listed; flags >> listed;) {
                if (listed == flag) {
                    return {true, nullptr};
                }
            }
            return {false, nullptr};
        }
    }
    return {false, "/proc/cpuinfo has no flags line"};
}

// Whether bit `bit` of the AT_HWCAP entry of /proc/self/auxv, the kernel's
// (or qemu's) word of what an ARM processor has, is set.
[[maybe_unused]] ReportedSet hwcap_bit(unsigned bit) {
    constexpr unsigned long at_hwcap = 16;
    std::ifstream auxv("/proc/self/auxv", std::ios::binary);
    std::array<unsigned long, 2> entry{};
    while (auxv.read(reinterpret_cast<char*>(entry.data()), sizeof entry) && entry[0] != 0) {
        if (entry[0] == at_hwcap) {
            return {((entry[1] >> bit) & 1U) != 0, nullptr};
        }
    }
    return {false, "/proc/self/auxv has no AT_HWCAP entry"};
}

}  // namespace

ReportedSet reported_instruction_set([[maybe_unused]] const std::string& name) {
#if defined(__x86_64__) || defined(__i386__)
    if (name == "sse2" || name == "avx2") {
        return listed_in_cpuinfo(name);
    }
#elif defined(__arm__)
    if (name == "neon") {
        return hwcap_bit(12);  // HWCAP_NEON
    }
#elif defined(__aarch64__)
    if (name == "neon") {
        return hwcap_bit(1);  // HWCAP_ASIMD
    }
#endif
    return {false, "the tests do not ask this system about this set"};
}
