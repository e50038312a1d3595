#include "program_runner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

std::string slurp(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // the child stopped reading; its result tells why
        }
        done += static_cast<std::size_t>(n);
    }
}

int status_of(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

// The command that the build's programs are started through, from CMake:
// empty, or a cross build's emulator with its arguments.
const std::vector<std::string> program_emulator = PROGRAM_EMULATOR;

std::vector<std::string> emulated_command(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = program_emulator;
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Starts command[0], looked up on PATH unless it names a path.
RunningProgram start_process(std::vector<std::string> command, const RunOptions& options) {
    static int serial = 0;
    const std::string capture = (std::filesystem::temp_directory_path() /
                                 ("dm-capture-" + std::to_string(getpid()) + "-" + std::to_string(serial++)))
                                    .string();
    RunningProgram running{-1, capture + ".out", capture + ".err"};

    int stdin_pipe[2] = {-1, -1};
    if (options.stdin_data && pipe(stdin_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // Lifted above 2 first, so that none is overwritten by another's dup2,
        // also when the test itself runs without standard input.
        const auto lift = [](int fd) { return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 3); };
        const int in = lift(options.stdin_data ? stdin_pipe[0] : open("/dev/null", O_RDONLY));
        const int out = lift(open(running.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        const int err = lift(open(running.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        if (options.stdin_data) {
            close(stdin_pipe[1]);
        }
        if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
            dup2(err, STDERR_FILENO) < 0) {
            _exit(126);
        }
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
            _exit(126);
        }
        if (options.address_space_limit) {
            const rlimit limit{*options.address_space_limit, *options.address_space_limit};
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                _exit(126);
            }
        }
        for (const auto& [name, value] : options.environment) {
            if (setenv(name.c_str(), value.c_str(), 1) != 0) {
                _exit(126);
            }
        }
        (void)std::signal(SIGPIPE, SIG_DFL);  // cannot fail for SIGPIPE
        execvp(argv[0], argv.data());
        _exit(127);
    }
    running.pid = pid;
    if (options.stdin_data) {
        close(stdin_pipe[0]);
        // A child that exits early must not kill the test with SIGPIPE.
        (void)std::signal(SIGPIPE, SIG_IGN);
        write_all(stdin_pipe[1], *options.stdin_data);
        close(stdin_pipe[1]);
    }
    return running;
}

}  // namespace

bool programs_emulated() { return !program_emulator.empty(); }

RunningProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const RunOptions& options) {
    return start_process(emulated_command(program, arguments), options);
}

RunResult run_host_tool(const std::vector<std::string>& command, const RunOptions& options) {
    return wait_program(start_process(command, options));
}

void write_program_launcher(const std::string& path, const std::string& program) {
    std::string script = "#!/bin/sh\nexec";
    for (const std::string& word : emulated_command(program, {})) {
        std::string quoted;
        for (const char c : word) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        script += " '" + quoted + "'";
    }
    script += " \"$@\"\n";
    write_file(path, {script.begin(), script.end()});
    if (chmod(path.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot make " + path + " executable");
    }
}

RunResult wait_program(const RunningProgram& running) {
    int wait_status = 0;
    while (waitpid(running.pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    RunResult result{status_of(wait_status), slurp(running.out_path), slurp(running.err_path)};
    // At worst they are left in the temporary directory.
    (void)std::remove(running.out_path.c_str());
    (void)std::remove(running.err_path.c_str());
    return result;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
    return wait_program(start_program(program, arguments, options));
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dm-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    const std::string bytes = slurp(path);
    return {bytes.begin(), bytes.end()};
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!stream) {
        throw std::runtime_error("cannot write " + path);
    }
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}
