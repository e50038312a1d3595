#pragma once

// What differs by system in the tests, asked by name so that no test asks
// which system it is on. The names of files and devices and what the runner
// can set up are the host's, answered by its runner (program_runner.cpp on
// POSIX, program_runner_windows.cpp); what the programs' own system can do,
// and what a system reports of the processor that runs a test, are answered
// by one file a system, chosen by CMake (tested_system_posix.cpp,
// tested_system_windows.cpp, tested_system_wasi.cpp for WASI, whose programs
// run under Node on a POSIX host). An ability is answered with nullptr
// where it is there, or with why it is not: a test that needs it skips with
// that reason.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Skips the test where `obstacle`, an ability's answer, is not nullptr.
#define SKIP_UNLESS_ABLE(obstacle)               \
    if (const char* const reason = (obstacle)) { \
        GTEST_SKIP() << reason;                  \
    }

// The host's names, and what its runner can set up.

// The end of a line that a program prints in text mode.
const char* line_end();

// The null device, by a name that both the tests and the programs open.
const char* null_device();

// The names by which a program opens its own standard output; none on Windows.
std::vector<std::string> standard_output_names();
const char* standard_output_name_obstacle();

// The names of the file `name` in `dir` that only this system has beside
// its path, hard links and "." (a symbolic link; another letter case, a
// backslash, the 8.3 name of a long-named hard link), made in `dir`.
std::vector<std::string> other_names(const std::string& dir, const std::string& name);

// A file that only Linux has (under /proc or /dev) as the programs reach it:
// the path itself on Linux, through Wine's drive Z: under Wine, none on
// Windows.
std::optional<std::string> linux_file(const std::string& path);

// Files whose measured length is not their content's, as the programs reach
// them, with the length they measure.
struct MisreportingFile {
    std::string path;
    std::uintmax_t reported_length;
};
std::vector<MisreportingFile> misreporting_files();

// A FIFO made at `path`; throws where making one failed.
const char* make_fifo(const std::string& path);

// A limit on a child's file sizes (RunOptions::file_size_limit).
const char* file_size_limit_obstacle();

// A child held to a small address space (RunOptions::address_space_limit).
const char* address_limit_obstacle();

// What the programs' system can do.

// A name that is not UTF-8, passed as its bytes.
const char* byte_name_obstacle();
// Whether such a name is refused before anything is opened, as it cannot be
// told from a replaced one.
bool refuses_names_that_are_not_utf8();

// A pipe named as a path (/dev/stdin, /dev/stdout) reaching the program.
const char* pipe_name_obstacle();

// A program started with its standard output closed.
const char* closed_output_obstacle();

// A new file made in `dir` with no name until it is placed, so that nothing
// of an output outlives a program killed while it writes.
const char* unnamed_file_obstacle(const std::string& dir);

// Mode bits of a replaced file given to its replacement (-f); a read-only
// file's staying read-only holds everywhere.
const char* mode_bits_obstacle();

// A mapped input cut short while it is converted.
const char* mapped_shrink_obstacle();

// A regular input cut short right before the program's first read of it.
const char* first_read_cut_obstacle();

// Memory that ends at 4 GiB whatever the machine has.
const char* fixed_memory_obstacle();

// A new file that an interrupt removes as it ends the program writing it.
const char* interrupted_output_obstacle();

// A read-only file that -f replaces staying read-only.
const char* read_only_obstacle();

// Whether the programs tested are WASI programs, beside which only the native
// tools are built.
bool programs_under_wasi();

// The processor that runs the test.

// What the system reports of an instruction set (named as instruction_sets.h
// names it) on this processor, asked apart from the library's own detection
// so that a fault there fails a test.
struct ReportedSet {
    bool present;
    // Why the system does not say; nullptr where `present` is its answer.
    const char* unknown;
};
ReportedSet reported_instruction_set(const std::string& name);
