#pragma once

#include <atomic>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_line.h"
#include "system.h"
#include "threads.h"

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
    std::atomic<double> progress{0};    // 0 to 1
    std::vector<std::string> warnings;  // printed before the job's line
};

// The run's threads as a job borrows them: the tasks that a job hands out
// run on the threads that have no job of their own, and on the job's thread
// while it waits for them, so that a thread is never idle while a task
// waits. A task waits for nothing itself.
class Helpers {
public:
    using Tasks = std::vector<std::function<void()>>;

    // Runs the tasks that `make` returns, at most as many as it is told can
    // start at once (one on this thread, one on each idle thread that nothing
    // else waits for or has claimed) and at most `most`, the first on this
    // thread; returns when all are done, then rethrows what the first task
    // to fail threw. So the tasks that the run's jobs hand out never number
    // more than its threads.
    void run(std::size_t most, const std::function<Tasks(std::size_t width)>& make);

    // Runs the tasks of the run's jobs on this thread until stop().
    void serve();
    void stop();

private:
    struct Batch {
        std::size_t left = 0;
        std::exception_ptr failure;
    };
    struct Task {
        const std::function<void()>* call;
        Batch* batch;
    };

    // Takes the task that the batch waits on first, else the oldest; the
    // lock is held.
    Task take(const Batch* own);
    void execute(const Task& task);

    Mutex lock_;
    Condition changed_;
    std::deque<Task> queue_;
    std::size_t idle_ = 0;
    std::size_t claimed_ = 0;  // idle threads promised to batches being made
    bool stopped_ = false;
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
    const char* help;             // --help's text of the program's own, after the usage line
    std::vector<Option> options;  // its own, besides the common ones
    std::string (*own_output)(const std::string& input);
    // The outputs that the options add, allowed with one input only.
    std::function<std::vector<std::string>()> extra_outputs;
    // Refuses, with a UsageError, what the options ask that cannot be done.
    std::function<void(const CommonOptions&)> check;
    // Converts one job and returns its line; throws Failure.
    std::function<std::string(const Job&, const CommonOptions&, JobReport&, Helpers&)> convert;
};

// Runs the whole program: status 0 when every file converted, 1 when any
// failed (the others still done), 2 for a wrong command line.
int run_program(int argc, char** argv, Program& program, CommonOptions& common);

}  // namespace dm::sound
