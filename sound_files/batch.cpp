/*
 * Takes a converter program from its arguments to its exit status. run_program readies the
 * standard streams, parses and checks the command line and plans one job for each input, and a
 * UsageError up to that point ends the run with status 2. run_jobs then lets worker threads pick
 * jobs by index while the calling thread prints their outcomes in input order, so a Failure costs
 * one file and not the run. Threads that find no job left go to Helpers, which gives them tasks
 * split off from the jobs still running. Destination holds an output back until commit, after open
 * and the writes have succeeded.
 */
#include "batch.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <new>
#include <optional>
#include <utility>

#include "dmcodec.h"
#include "paths.h"

namespace dm::sound {
namespace {

constexpr int status_converted = 0;
constexpr int status_failed = 1;
constexpr int status_usage = 2;

void print_error(const char* program, const std::string& text) {
    (void)std::fprintf(stderr, "%s: %s\n", program, text.c_str());
}

constexpr const char* usage_line = "Usage: %s [OPTION]... -r HZ FILE...\n";

std::string common_help() {
    return R"(
  -r, --rate=HZ          the playing rate, )" +
           std::to_string(lowest_rate) + " to " + std::to_string(highest_rate) + R"( (required)
      --output-dir=DIR   each file's own output into DIR, under its own name
  -j, --jobs=N           )" +
           jobs_help(most_jobs) + R"(
  -f, --force            replace outputs that exist, keeping their modes and
                         writing through links to their targets
  -q, --quiet            no line for files that convert, no progress bar
  -h, --help             this text
      --version          the version

An option that takes a value is given once at most.
Exit status: 0 when every file converted, 1 when any failed, 2 for a wrong
command line.
)";
}

// An empty problem prints the usage alone, as for a call without arguments. The status is returned
// so that callers can end with it directly.
int refuse_command_line(const char* program, const std::string& problem) {
    if (!problem.empty()) {
        print_error(program, problem);
    }
    (void)std::fprintf(stderr, usage_line, program);
    (void)std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    return status_usage;
}

// The colon keeps the two numbers apart: volume 1 with index 23 gives "1:23", volume 12 with index
// 3 gives "12:3".
std::string identity_key(const sys::FileIdentity& identity) {
    return std::to_string(identity.volume) + ":" + std::to_string(identity.index);
}

// One key for every spelling of one file, also of one not there yet: the
// file itself where it exists, else its folder and name in it.
std::string place_of(const std::string& path) {
    if (path == "-") {
        return "standard output";
    }
    sys::FileInfo info;
    if (sys::describe_path(path.c_str(), info) == sys::PathLookup::Found) {
        return "file " + identity_key(info.identity);
    }
    // An output that does not exist has no identity yet, but its folder has one: "a/x" and "./a/x"
    // both become the identity of a, then "x".
    const std::string parent = parent_folder(path);
    const std::string folder = parent.empty() ? "." : parent;
    if (sys::describe_path(folder.c_str(), info) == sys::PathLookup::Found) {
        return "in " + identity_key(info.identity) + " " + file_name(path);
    }
    // With no folder found either, only the spelling is left to compare. The leading words "file",
    // "in" and "path" keep the kinds of key from meeting.
    return "path " + path;
}

// Where a file's own output goes: -o, standard output for standard input,
// else the program's name for it, beside the input or in --output-dir.
std::string own_output(const std::string& file, const Program& program, const CommonOptions& common) {
    // This comes before the test for "-", so that -o also names the output of standard input.
    if (common.output) {
        return *common.output;
    }
    if (file == "-") {
        return "-";
    }
    std::string beside = program.own_output(file);
    if (!common.output_folder) {
        return beside;
    }
    // Only the name is kept, so inputs of one name from two folders can meet in DIR; plan_jobs
    // refuses that.
    return joined(*common.output_folder, file_name(beside));
}

// Throws before any job is planned, so a bad folder ends the run as a wrong command line and not
// as one failure for each file.
void check_output_folder(const CommonOptions& common, const std::vector<std::string>& files) {
    if (!common.output_folder) {
        return;
    }
    const std::string& folder = *common.output_folder;
    if (common.output) {
        throw UsageError("-o and --output-dir exclude each other: -o names the one output itself");
    }
    if (std::find(files.begin(), files.end(), "-") != files.end()) {
        throw UsageError("standard input has no name to take into --output-dir (-o names its output)");
    }
    sys::FileInfo info;
    switch (sys::describe_path(folder.c_str(), info)) {
        case sys::PathLookup::Found:
            if (info.kind != sys::FileKind::Directory) {
                throw UsageError("--output-dir " + quoted(folder) + " is not a folder");
            }
            return;
        case sys::PathLookup::Missing:
            throw UsageError("--output-dir " + quoted(folder) + " does not exist");
        case sys::PathLookup::Failed:
            break;
    }
    // Only a failed lookup gets here; the other cases return or throw.
    throw UsageError("--output-dir " + quoted(folder) + " cannot be looked up: " + sys::error_words());
}

// Gives each output place to the first input that claims it and refuses a second claim. Since this
// happens before any job starts, two threads never write one output of the plan.
std::vector<Job> plan_jobs(const std::vector<std::string>& files, const Program& program, const CommonOptions& common,
                           const std::vector<std::string>& extra_outputs) {
    if (std::count(files.begin(), files.end(), "-") > 1) {
        throw UsageError("standard input ('-') is given more than once");
    }
    std::vector<Job> jobs;
    std::map<std::string, std::string> writers;  // place, input
    for (const std::string& file : files) {
        Job job{file, {own_output(file, program, common)}};
        job.outputs.insert(job.outputs.end(), extra_outputs.begin(), extra_outputs.end());
        for (const std::string& output : job.outputs) {
            // try_emplace leaves an existing entry alone, so on a clash earlier->second is still
            // the input that claimed the place first. The key is the place and not the spelling,
            // so two names of one file clash too.
            const auto [earlier, added] = writers.try_emplace(place_of(output), file);
            if (!added) {
                throw UsageError(earlier->second == file
                                     ? "two outputs of " + shown(file) + " would be one file, " + shown(output, true)
                                     : shown(earlier->second) + " and " + shown(file) + " would both write " +
                                           shown(output, true));
            }
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// The inputs as files, so that no output replaces one of them.
std::vector<sys::FileIdentity> input_identities(const std::vector<Job>& jobs) {
    std::vector<sys::FileIdentity> identities;
    for (const Job& job : jobs) {
        sys::FileInfo info;
        // Standard input may be redirected from a file, which an output must not replace either,
        // so the stream itself is looked up.
        const bool found = job.input == "-" ? sys::describe_stream(stdin, info)
                                            : sys::describe_path(job.input.c_str(), info) == sys::PathLookup::Found;
        // Other kinds are left out: a terminal, for one, may serve as both standard input and
        // standard output without a clash.
        if (found && info.kind == sys::FileKind::Regular) {
            identities.push_back(info.identity);
        }
    }
    return identities;
}

// Runs on the job's thread just before it converts and throws Failure, so only this file is
// refused. It compares with the inputs of all jobs, because one job's output may be another's
// input.
void refuse_outputs(const Job& job, const std::vector<sys::FileIdentity>& inputs, bool force) {
    for (const std::string& output : job.outputs) {
        sys::FileInfo info;
        const bool found = output == "-" ? sys::describe_stream(stdout, info)
                                         : sys::describe_path(output.c_str(), info) == sys::PathLookup::Found;
        if (!found) {
            continue;
        }
        // Tested before force, so that --force never lets an output replace an input.
        if (info.kind == sys::FileKind::Regular &&
            std::find(inputs.begin(), inputs.end(), info.identity) != inputs.end()) {
            throw Failure("the output " + shown(output, true) + " is an input");
        }
        // Standard output is expected to exist, so the rules on replacing do not apply to it.
        if (output == "-") {
            continue;
        }
        if (!force) {
            throw Failure("the output " + shown(output, true) + " exists (--force replaces it)");
        }
        if (info.kind != sys::FileKind::Regular) {
            throw Failure("the output " + shown(output, true) +
                          " exists and is not a regular file, which --force leaves");
        }
    }
}

// Overall progress, drawn on standard error while it is a terminal.
class ProgressBar {
public:
    explicit ProgressBar(bool shown) : shown_(shown) {}
    void draw(double done, std::size_t files) {
        if (!shown_) {
            return;
        }
        constexpr int width = 40;
        // The sum of the files' progress becomes a share of the width: 1.5 of 4 files gives 15 '#'
        // and 25 '.', shown as 37%. The clamp keeps both string lengths from going negative.
        const int filled = std::clamp(static_cast<int>(done / static_cast<double>(files) * width), 0, width);
        (void)std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                           std::string(static_cast<std::size_t>(width - filled), '.').c_str(),
                           static_cast<int>(100 * done / static_cast<double>(files)));
        drawn_ = true;
    }
    // Must run before a line is printed, or the line would follow the bar's remains. It writes its
    // escape sequence only after a bar was drawn, so none reaches a standard error for which the
    // bar is off.
    void clear() {
        if (drawn_) {
            (void)std::fputs("\r\033[K", stderr);
            drawn_ = false;
        }
    }

private:
    bool shown_;
    bool drawn_ = false;
};

// What a finished job leaves for the printing thread: its complete text, line ends included, and
// whether it counts as converted.
struct Outcome {
    bool converted = false;
    std::string lines;
};

int run_jobs(const Program& program, const CommonOptions& common, const std::vector<Job>& jobs) {
    // Collected before any worker starts and only read afterwards, so the workers share it without
    // the lock.
    const std::vector<sys::FileIdentity> inputs = input_identities(jobs);
    // JobReport holds an atomic and cannot be moved, so the vector gets its full size here and
    // must not grow. Each worker fills only the report of its own index.
    std::vector<JobReport> reports(jobs.size());
    // An empty entry means that the job has not ended. Entries are written and read under the
    // lock.
    std::vector<std::optional<Outcome>> outcomes(jobs.size());
    Mutex lock;
    Condition finished;
    std::size_t next = 0;
    Helpers helpers;

    const auto work = [&] {
        for (;;) {
            std::size_t index = 0;
            {
                // The lock covers only the claim of an index, so each job goes to one thread while
                // the conversions run side by side.
                const Guard guard(lock);
                if (next == jobs.size()) {
                    break;
                }
                index = next++;
            }
            const Job& job = jobs[index];
            Outcome outcome;
            std::string failure;
            try {
                // Inside the try, so that a refused output becomes this file's line like any other
                // failure.
                refuse_outputs(job, inputs, common.force);
                const std::string line = program.convert(job, common, reports[index], helpers);
                outcome.converted = true;
                // Quiet drops only this line; warnings and failures are still printed.
                if (!common.quiet) {
                    outcome.lines = shown(job.input) + ": " + line + "\n";
                }
            } catch (const Failure& reason) {
                failure = reason.what();
            } catch (const std::bad_alloc&) {
                failure = "not enough memory";
            } catch (const std::length_error&) {
                // What a 32-bit system says of a vector larger than it can address.
                failure = "not enough memory";
            }
            const std::string prefix = std::string(program.name) + ": " + shown(job.input) + ": ";
            if (!failure.empty()) {
                outcome.lines = prefix + failure + "\n";
            }
            // Each warning goes in at the front, so walking backwards keeps their order: with
            // warnings a and b, b is inserted first and a then lands before it. They come before a
            // failure's line as well.
            for (auto warning = reports[index].warnings.rbegin(); warning != reports[index].warnings.rend();
                 ++warning) {
                outcome.lines.insert(0, prefix + "warning: " + *warning + "\n");
            }
            const Guard guard(lock);
            outcomes[index] = std::move(outcome);
            finished.notify_all();
        }
        // With no file left to start, the thread helps those still running.
        helpers.serve();
    };

    // A count not above zero falls back to processors(); -j cannot give one, as its parser demands
    // at least 1.
    Workers workers(common.jobs > 0 ? static_cast<std::size_t>(common.jobs) : processors(), work);

    // The lines come in the order of the inputs, whichever job ends first.
    ProgressBar bar(!common.quiet && sys::standard_error_is_terminal());
    int status = status_converted;
    // The lock is held through the whole loop except inside wait_for, which gives it up so that
    // workers can store outcomes.
    UniqueLock guard(lock);
    for (std::size_t printed = 0; printed < jobs.size();) {
        if (!outcomes[printed]) {
            // The time limit lets the bar move on while long jobs run and none ends.
            finished.wait_for(guard, std::chrono::milliseconds(100));
            double done = 0;
            for (const JobReport& report : reports) {
                // Jobs change these values while they are read here, hence the atomic. Two
                // finished files and one half done add up to 2.5.
                done += report.progress.load();
            }
            bar.draw(done, jobs.size());
            continue;
        }
        bar.clear();
        (void)std::fputs(outcomes[printed]->lines.c_str(), stderr);
        if (!outcomes[printed]->converted) {
            // Nothing sets the status back, so one failure decides it while the remaining files
            // are still waited for and printed.
            status = status_failed;
        }
        // A file that failed halfway counts as done too, or the bar would never fill.
        reports[printed].progress = 1;
        ++printed;
    }
    // A worker that has stored its outcome locks once more to look for the next job, so joining
    // with the lock held would hang.
    guard.unlock();
    bar.clear();
    // Must come before join, since the workers stay in serve() until told to stop. Every outcome
    // is in by now, so no task is still queued.
    helpers.stop();
    // The threads use this function's locals by reference, so they must end before it returns.
    workers.join();
    return status;
}

}  // namespace

std::string shown(const std::string& name, bool output) {
    if (name == "-") {
        return output ? "standard output" : "standard input";
    }
    return quoted(name);
}

void Helpers::run(std::size_t most, const std::function<Tasks(std::size_t width)>& make) {
    std::size_t spare = 0;
    {
        const Guard guard(lock_);
        // Queued tasks and earlier claims will each use up an idle thread. With 5 idle, 1 queued,
        // 1 claimed and most = 3, spare is min(2, 3) = 2 and make is told 3. The two conditions
        // keep the unsigned differences from wrapping below zero.
        const std::size_t waited_for = queue_.size() + claimed_;
        spare = std::min(most > 0 ? most - 1 : 0, idle_ > waited_for ? idle_ - waited_for : 0);
        // make runs without the lock, so the claim stops another job from counting on the same
        // threads meanwhile.
        claimed_ += spare;
    }
    Tasks tasks;
    try {
        tasks = make(spare + 1);
    } catch (...) {
        const Guard guard(lock_);
        // Without this a make that throws would leave its threads claimed for good.
        claimed_ -= spare;
        throw;
    }
    // The queue points into this batch and into tasks, both on this stack, so once tasks are
    // queued the function must not leave before batch.left is 0.
    Batch batch;
    batch.left = tasks.size();
    {
        const Guard guard(lock_);
        // The claim turns into queued tasks under one lock, so no other run sees these threads as
        // free in between.
        claimed_ -= spare;
        for (std::size_t k = 1; k < tasks.size(); ++k) {
            queue_.push_back({&tasks[k], &batch});
        }
    }
    if (tasks.empty()) {
        return;
    }
    changed_.notify_all();
    execute({tasks.data(), &batch});
    UniqueLock guard(lock_);
    while (batch.left > 0) {
        if (queue_.empty()) {
            changed_.wait(guard);
            continue;
        }
        // Its own tasks come first, but another batch's task is taken rather than waiting idly.
        const Task task = take(&batch);
        // execute takes the lock itself, so it must be free here.
        guard.unlock();
        execute(task);
        guard.lock();
    }
    // Looked at only when no task is left, so a failure does not cut the others short.
    if (batch.failure) {
        std::rethrow_exception(batch.failure);
    }
}

void Helpers::serve() {
    if (!has_threads) {
        // Nothing is ever left for another thread to run.
        return;
    }
    UniqueLock guard(lock_);
    ++idle_;
    while (!stopped_) {
        if (queue_.empty()) {
            changed_.wait(guard);
            continue;
        }
        const Task task = take(nullptr);
        // Leaving the idle count and taking the task happen under one lock, so the spare count
        // that run computes stays right: 3 idle with 1 queued and 2 idle with none both leave 2.
        --idle_;
        guard.unlock();
        execute(task);
        guard.lock();
        ++idle_;
    }
    --idle_;
}

// The flag is set under the lock, so a thread between testing it and starting to wait cannot miss
// the wake-up.
void Helpers::stop() {
    {
        const Guard guard(lock_);
        stopped_ = true;
    }
    changed_.notify_all();
}

// The queue must not be empty, since its first element is the fallback; both callers test that
// under the same lock. A null batch matches no task and so gets the oldest.
Helpers::Task Helpers::take(const Batch* own) {
    auto chosen = std::find_if(queue_.begin(), queue_.end(), [own](const Task& task) { return task.batch == own; });
    if (chosen == queue_.end()) {
        chosen = queue_.begin();
    }
    const Task task = *chosen;
    queue_.erase(chosen);
    return task;
}

// Call it without the lock. What the task throws is kept for the thread in run and does not leave
// here, where it could end a thread that merely helps.
void Helpers::execute(const Task& task) {
    std::exception_ptr failure;
    try {
        (*task.call)();
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const Guard guard(lock_);
        if (failure && !task.batch->failure) {
            task.batch->failure = failure;
        }
        // Counted down after a failure too, or run would wait forever. Once the lock is released,
        // run may return and its batch is gone, so task.batch must not be used after this block.
        --task.batch->left;
    }
    changed_.notify_all();
}

Destination::~Destination() {
    if (spool_ != nullptr) {
        (void)std::fclose(spool_);
    }
}

// Must be called before write and commit, which use the stream it sets up. The stream stays owned
// by this object, so the caller must not close it.
std::FILE* Destination::open() {
    if (target_ == "-") {
        spool_ = sys::temporary_file();
        if (spool_ == nullptr) {
            throw Failure("cannot hold the output for standard output: " + sys::error_words());
        }
        return spool_;
    }
    std::string reason;
    if (!file_.create(target_.c_str(), reason)) {
        throw Failure("cannot create a file beside " + shown(target_, true) + ": " + reason);
    }
    return file_.stream();
}

// A full count may only mean that the bytes are buffered; errors in storing them can show up as
// late as commit.
void Destination::write(const void* bytes, std::size_t length) {
    std::FILE* stream = target_ == "-" ? spool_ : file_.stream();
    if (std::fwrite(bytes, 1, length, stream) != length) {
        throw Failure("cannot write " + shown(target_, true) + ": " + sys::error_words());
    }
}

void Destination::commit() {
    if (target_ == "-") {
        // The spool was written and is now read, and C streams need a repositioning between the
        // two.
        if (std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0) {
            throw Failure("cannot hold the output for standard output: " + sys::error_words());
        }
        std::array<char, 1 << 16> block{};
        std::size_t length = 0;
        while ((length = std::fread(block.data(), 1, block.size(), spool_)) > 0) {
            if (std::fwrite(block.data(), 1, length, stdout) != length) {
                throw Failure("cannot write standard output: " + sys::error_words());
            }
        }
        // fread gives 0 both at the end and on an error, so the error is asked for here. The flush
        // brings out a failed write to standard output while it can still fail the job.
        if (std::ferror(spool_) != 0 || std::fflush(stdout) != 0) {
            throw Failure("cannot write standard output: " + sys::error_words());
        }
        return;
    }
    // Closing comes before placing, so that a file whose last bytes could not be written never
    // takes the target's name.
    if (!file_.close()) {
        throw Failure("cannot write " + shown(target_, true) + ": " + sys::error_words());
    }
    std::string reason;
    switch (file_.place(replace_, reason)) {
        case sys::Placing::Placed:
            return;
        // refuse_outputs looked before the conversion began; this catches a file created since
        // then.
        case sys::Placing::TargetExists:
            throw Failure("the output " + shown(target_, true) + " appeared meanwhile and is left as it is");
        case sys::Placing::Failed:
            break;
    }
    throw Failure("cannot put " + shown(target_, true) + " in place: " + reason);
}

int run_program(int argc, char** argv, Program& program, CommonOptions& common) {
    // Before any file opens, so that none takes the number of a closed
    // standard stream and receives what is printed there.
    switch (sys::utf8_arguments(argc, argv)) {
        case sys::Arguments::Utf8:
            break;
        case sys::Arguments::NotUtf8:
            print_error(program.name, "the command line cannot be read as UTF-8");
            return status_usage;
        // Lack of memory is no mistake in the command line, hence the status of a failure and not
        // of wrong usage.
        case sys::Arguments::NoMemory:
            print_error(program.name, "the command line cannot be read: out of memory");
            return status_failed;
    }
    sys::FileInfo standard_output;
    if (!sys::hold_standard_input_and_error() ||
        sys::prepare_standard_output(standard_output) == sys::StandardOutput::Unheld) {
        print_error(program.name, "a closed standard input, output or error cannot be held: " + sys::error_words());
        return status_failed;
    }
    sys::binary_standard_streams();
    // These options write into common when they are parsed. They stand before the program's own,
    // and the lookup takes the first match, so a common option wins over one of the same name.
    std::vector<Option> options = common_options(common);
    options.insert(options.end(), program.options.begin(), program.options.end());
    std::vector<Job> jobs;
    try {
        if (argc <= 1) {
            return refuse_command_line(program.name, "");
        }
        const std::vector<std::string> files = parse_command_line(argc, argv, options);
        // Help and version are answered before the rate and the files are asked for, so each works
        // alone. The flush shows whether the text really got out.
        if (common.help) {
            (void)std::printf(usage_line, program.name);
            (void)std::fputs(program.help, stdout);
            (void)std::fputs(common_help().c_str(), stdout);
            return std::fflush(stdout) == 0 ? status_converted : status_failed;
        }
        if (common.version) {
            (void)std::printf("%s (dmpack) %s\n", program.name, dm_version_string());
            return std::fflush(stdout) == 0 ? status_converted : status_failed;
        }
        if (common.rate == 0) {
            throw UsageError("the rate is missing: -r HZ (a stream does not carry its rate)");
        }
        if (files.empty()) {
            throw UsageError("no input file");
        }
        check_output_folder(common, files);
        const std::vector<std::string> extra_outputs = program.extra_outputs();
        // These options name single files, which several inputs would all write.
        if (files.size() > 1 && (common.output || !extra_outputs.empty())) {
            throw UsageError("-o, --samples and --preview take one input only");
        }
        program.check(common);
        jobs = plan_jobs(files, program, common, extra_outputs);
    } catch (const UsageError& problem) {
        return refuse_command_line(program.name, problem.what());
    }
    // Outside the try: from here on, what goes wrong belongs to single files and gives status 1.
    return run_jobs(program, common, jobs);
}

}  // namespace dm::sound
