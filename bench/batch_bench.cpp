// Times whole runs on batches of small files, one process per file, the way
// scripts convert desktop sounds and game effects: DMPACK and DMEXPAND beside
// a plain C program with the same frame and the reference loops, and beside
// cat copying the same input into the same output.
//
//   batch_bench [--files=N] [--keep=DIR] [--build=DIR] [--launcher=COMMAND]
//
// --build times the programs of another build (its encoder/, decoder/ and
// bench/), --launcher starts each of them through COMMAND (words parted by
// spaces), as a Windows build's through Wine; cat always runs here.
//
// For each file the commands run in turn, so that a drift of the machine
// falls on all of them alike; the table gives each command's median wall
// time per file and its minor page faults.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "reference_model.h"
#include "signals.h"

extern char** environ;

namespace {

struct Command {
    const char* label;
    std::vector<std::string> start;  // the launcher's words, then the program
    bool output_is_stdout;           // cat: the output file is its standard output
};

struct Sample {
    double microseconds;
    long minor_faults;
};

// Runs `program input [output]` once; stdout goes to the output for cat and
// to /dev/null otherwise. Exits the benchmark on any failure.
Sample run_once(const Command& command, const std::string& input, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::vector<std::string> words = command.start;
    words.push_back(input);
    if (command.output_is_stdout) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        words.push_back(output);
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    int status = 0;
    rusage usage{};
    while (spawned == 0 && wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        (void)std::fprintf(stderr, "batch_bench: %s %s failed\n", command.start.back().c_str(), input.c_str());
        std::exit(1);
    }
    return {std::chrono::duration<double, std::micro>(end - start).count(), usage.ru_minflt};
}

template <class T>
T median(std::vector<T> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void write_file(const std::string& path, const reference::Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        (void)std::fprintf(stderr, "batch_bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

struct Batch {
    std::vector<std::string> samples;
    std::vector<std::string> streams;
};

// `count` sample files of `length` bytes, each of its own seed, and their streams.
Batch make_batch(const std::filesystem::path& folder, std::size_t length, int count) {
    std::filesystem::create_directories(folder);
    Batch batch;
    reference::Bytes samples(length);
    for (int i = 0; i < count; ++i) {
        bench::SignalGenerator(bench::Signal::AudioLike, 1000 + i).fill(samples.data(), length);
        const reference::Bytes stream = reference::pack(samples);
        const std::filesystem::path name = folder / std::to_string(i);
        batch.samples.push_back(name.string() + ".raw");
        batch.streams.push_back(name.string() + ".dm");
        write_file(batch.samples.back(), samples);
        write_file(batch.streams.back(), stream);
    }
    return batch;
}

// Runs every command on every input of the batch, in turn per input; prints
// one row per command, with its ratios to the plain C program (second) and to
// cat (third).
void time_batch(const char* title, const std::vector<std::string>& inputs, const std::filesystem::path& folder,
                const std::vector<Command>& commands) {
    std::vector<std::vector<Sample>> samples(commands.size());
    const std::size_t warm_up = std::min<std::size_t>(inputs.size(), 20);
    for (std::size_t i = 0; i < warm_up + inputs.size(); ++i) {
        const std::size_t file = i < warm_up ? i : i - warm_up;
        const std::string output = (folder / std::to_string(file)).string() + ".out";
        for (std::size_t c = 0; c < commands.size(); ++c) {
            const Sample sample = run_once(commands[c], inputs[file], output);
            if (i >= warm_up) {
                samples[c].push_back(sample);
            }
        }
    }
    std::vector<double> medians;
    std::vector<long> median_faults;
    for (const std::vector<Sample>& runs : samples) {
        std::vector<double> times;
        std::vector<long> faults;
        for (const Sample& run : runs) {
            times.push_back(run.microseconds);
            faults.push_back(run.minor_faults);
        }
        medians.push_back(median(times));
        median_faults.push_back(median(faults));
    }
    std::printf("%s\n  %-14s %12s %12s %12s %10s\n", title, "command", "median us", "x plain C", "x cat", "faults");
    for (std::size_t c = 0; c < commands.size(); ++c) {
        std::printf("  %-14s %12.1f %12.3f %12.3f %10ld\n", commands[c].label, medians[c], medians[c] / medians[1],
                    medians[c] / medians[2], median_faults[c]);
    }
}

// The number in "--files=N", or 0 when it is not a positive number.
int file_count(const std::string& argument) {
    const std::string prefix = "--files=";
    if (argument.rfind(prefix, 0) != 0) {
        return 0;
    }
    char* end = nullptr;
    const long count = std::strtol(argument.c_str() + prefix.size(), &end, 10);
    return *end == '\0' && count > 0 && count <= 1000000 ? static_cast<int>(count) : 0;
}

// The words of a command, parted by spaces.
std::vector<std::string> words_of(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream stream(command);
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

// The programs of the build in `build` (this one's when empty), with a
// Windows build's suffix where its files have it.
struct Programs {
    std::string dmpack = DMPACK_PATH;
    std::string dmexpand = DMEXPAND_PATH;
    std::string plain_pack = PLAIN_PACK_PATH;
    std::string plain_expand = PLAIN_EXPAND_PATH;

    explicit Programs(const std::filesystem::path& build) {
        if (build.empty()) {
            return;
        }
        const auto found = [&build](const char* name) {
            const std::string path = (build / name).string();
            return std::filesystem::exists(path + ".exe") ? path + ".exe" : path;
        };
        dmpack = found("encoder/DMPACK");
        dmexpand = found("decoder/DMEXPAND");
        plain_pack = found("bench/plain_pack");
        plain_expand = found("bench/plain_expand");
    }
};

}  // namespace

int main(int argc, char** argv) {
    int count = 1000;
    std::filesystem::path keep;
    std::filesystem::path build;
    std::vector<std::string> launcher;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (file_count(argument) > 0) {
            count = file_count(argument);
        } else if (argument.rfind("--keep=", 0) == 0) {
            keep = argument.substr(7);
        } else if (argument.rfind("--build=", 0) == 0) {
            build = argument.substr(8);
        } else if (argument.rfind("--launcher=", 0) == 0) {
            launcher = words_of(argument.substr(11));
        } else {
            (void)std::fprintf(stderr,
                               "usage: batch_bench [--files=N] [--keep=DIR] [--build=DIR] [--launcher=COMMAND]\n");
            return 2;
        }
    }
    const Programs programs(build);
    const auto launched = [&launcher](const std::string& program) {
        std::vector<std::string> start = launcher;
        start.push_back(program);
        return start;
    };
    std::string pattern = (std::filesystem::temp_directory_path() / "dm-batch-XXXXXX").string();
    const std::filesystem::path work = keep.empty() ? std::filesystem::path(mkdtemp(pattern.data())) : keep;

    const std::vector<std::string> cat{"cat"};
    std::printf("%d files per size, one process per file; medians of wall time per file\n", count);
    for (const std::size_t length : {std::size_t{1024}, std::size_t{22050}, std::size_t{262144}}) {
        const std::filesystem::path folder = work / std::to_string(length);
        const Batch batch = make_batch(folder, length, count);
        const std::string size = std::to_string(length) + "-byte sample files";
        time_batch(("DMPACK on " + size).c_str(), batch.samples, folder,
                   {{"DMPACK", launched(programs.dmpack), false},
                    {"plain C", launched(programs.plain_pack), false},
                    {"cat", cat, true}});
        time_batch(("DMEXPAND on their " + std::to_string(length / 8) + "-byte streams").c_str(), batch.streams, folder,
                   {{"DMEXPAND", launched(programs.dmexpand), false},
                    {"plain C", launched(programs.plain_expand), false},
                    {"cat", cat, true}});
        if (keep.empty()) {
            std::filesystem::remove_all(folder);
        }
    }
    if (keep.empty()) {
        std::filesystem::remove_all(work);
    }
    return 0;
}
