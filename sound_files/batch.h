#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_line.h"
#include "system.h"

namespace dm::sound {

// Why one file failed, as its line says it after the file's name.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How a file name is shown in messages; "-" is standard input or output.
std::string shown(const std::string& name, bool output = false);

// One input and what it writes: its own output first, then the others that
// the options ask for.
struct Job {
    std::string input;
    std::vector<std::string> outputs;
};

// What a job tells while it runs.
struct JobReport {
    std::atomic<double> progress{0};  // 0 to 1
    std::vector<std::string> warnings;  // printed before the job's line
};

// An output written to a new file beside it (or, for "-", spooled for
// standard output) and put in place whole by commit; otherwise nothing of it
// is left.
class Destination {
public:
    Destination(std::string target, bool replace) : target_(std::move(target)), replace_(replace) {}
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    ~Destination();

    std::FILE* open();  // throws Failure
    void write(const void* bytes, std::size_t length);
    void commit();

private:
    std::string target_;
    bool replace_;
    sys::NewFile file_;
    std::FILE* spool_ = nullptr;
};

// What one program puts into the shared run.
struct Program {
    const char* name;
    const char* help;                // --help's text of the program's own, after the usage line
    std::vector<Option> options;     // its own, besides the common ones
    std::string (*own_output)(const std::string& input);
    // The outputs that the options add, allowed with one input only.
    std::function<std::vector<std::string>()> extra_outputs;
    // Refuses, with a UsageError, what the options ask that cannot be done.
    std::function<void(const CommonOptions&)> check;
    // Converts one job and returns its line; throws Failure.
    std::function<std::string(const Job&, const CommonOptions&, JobReport&)> convert;
};

// Runs the whole program: status 0 when every file converted, 1 when any
// failed (the others still done), 2 for a wrong command line.
int run_program(int argc, char** argv, Program& program, CommonOptions& common);

}  // namespace dm::sound
