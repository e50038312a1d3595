#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tested_system.h"

// Runs the programs as a user does: a child process with an argument list,
// its standard output and standard error captured, its exit status kept.
struct RunResult {
    int status = -1;  // exit status, or -1 when the child died by a signal
    std::string out;
    std::string err;
};

// Where the child's standard output goes.
enum class StandardOutput {
    Captured,    // a file, read into RunResult::out
    Pipe,        // a pipe, read into RunResult::out; not with stdin_data
    BrokenPipe,  // a pipe that nobody reads
    File,        // RunOptions::standard_output_file, opened for appending
    Closed,
};

struct RunOptions {
    std::optional<std::string> stdin_data;  // fed through a pipe
    bool stdin_closed = false;              // when no stdin_data
    StandardOutput standard_output = StandardOutput::Captured;
    std::string standard_output_file;
    std::optional<std::uint64_t> address_space_limit;  // RLIMIT_AS for the child
    std::optional<std::uint64_t> file_size_limit;      // RLIMIT_FSIZE for the child, in bytes; not on Windows
    std::string working_directory;
    std::vector<std::pair<std::string, std::string>> environment;  // set in the child only
};

// Runs a program of the build, under the build's emulator when it has one.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options = {});

// Runs a tool of the machine that runs the tests (sh, sox, groff), looked up
// on PATH, never under the emulator.
RunResult run_host_tool(const std::vector<std::string>& command, const RunOptions& options = {});

// Writes a shell script at `path` that runs `program` of the build with its
// arguments, under the emulator when the build has one: a host shell can
// start it from PATH.
void write_program_launcher(const std::string& path, const std::string& program);

// Whether the build's programs run under an emulator (a cross build).
bool programs_emulated();

// Starts a program without waiting for it; wait_program collects the result.
struct RunningProgram {
    pid_t pid = -1;
    std::string out_path;
    std::string err_path;
    int out_pipe = -1;        // read end, for StandardOutput::Pipe
    void* process = nullptr;  // Windows: the process's handle, which wait_program closes
};
RunningProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const RunOptions& options = {});
RunResult wait_program(const RunningProgram& running);

// How a running program is stopped before it ends: as an interrupt stops it
// (SIGINT), or at once (SIGKILL); wait_program then gives status -1.
enum class Stop { Interrupt, Kill };
void stop_program(const RunningProgram& running, Stop how);
// Why the runner cannot stop a program so; nullptr where it can.
const char* stop_obstacle(Stop how);

// Why the host's file system takes no file of this name; nullptr where it does.
const char* file_name_obstacle(const std::string& name);

// Why the test cannot make a symbolic link; nullptr where it can.
const char* symbolic_link_obstacle();

// Why run_host_tool cannot run a tool (sox) beside the tests; nullptr where it can.
const char* host_tool_obstacle();

// This process, and so the children it starts, ignoring the signal of a
// file-size limit or taking it as by default; only where such a limit is
// (file_size_limit_obstacle).
void ignore_file_size_signal(bool ignored);

// A fresh directory, removed with its contents when the object goes.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a program with arguments in which every "{pipe}" names a pipe that
// this process fills with `data` and then closes: standard input by its name
// on POSIX, a named pipe on Windows, which has no name for standard input.
RunResult run_with_pipe_input(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& data);

// Waits until a running program has mapped the file at `path`; false when it
// ended first.
bool wait_until_mapped(const RunningProgram& running, const std::string& path);

// Paths are UTF-8 throughout the tests, as the programs take them.
std::filesystem::path native_path(const std::string& utf8);

std::vector<std::uint8_t> read_file(const std::string& path);
std::string read_text(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool file_exists(const std::string& path);
