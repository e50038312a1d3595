/*
 * Runs commands as child processes and gathers exit status, standard output and standard error
 * into a RunResult. Programs of the build get the emulator's words put in front of them, host
 * tools do not; both then go through start_process, which forks, sets up the child's descriptors,
 * limits and environment, and execs. The RunningProgram it returns carries the pid, the capture
 * paths and perhaps a pipe end to wait_program, which reads the output, reaps the child and
 * removes the capture files. The remaining functions tell the tests what this system offers, or
 * why something cannot be tested here.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

// A write may take only part of the data: if 65536 of 100000 bytes go, the next round offers the
// 34464 left from offset 65536.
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

// Exit statuses lie between 0 and 255, so -1 cannot be mistaken for one: exit(3) gives 3, death by
// SIGKILL gives -1.
int status_of(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

std::string read_to_end(int fd) {
    std::string data;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that the last write end was closed. An error ends the reading too, and what
        // came before it is still returned.
        if (n <= 0) {
            return data;
        }
        data.append(chunk, static_cast<std::size_t>(n));
    }
}

// The descriptor that the child's standard output is to be, or -1 for none.
int standard_output_for_child(const RunOptions& options, const std::string& capture_path, int pipe_end) {
    // Called in the child, so the files opened here never take up a descriptor of the test. Closed
    // and a failed open both give -1; start_process tells them apart by the option.
    switch (options.standard_output) {
        case StandardOutput::Captured:
            return open(capture_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        case StandardOutput::Pipe:
        case StandardOutput::BrokenPipe:
            return pipe_end;
        case StandardOutput::File:
            return open(options.standard_output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        case StandardOutput::Closed:
            break;
    }
    return -1;
}

// The command that the build's programs are started through, from CMake:
// empty, or a cross build's emulator with its arguments.
const std::vector<std::string> program_emulator = PROGRAM_EMULATOR;

// With an emulator {"emu", "-x"}, program "p" and argument "a" this gives {"emu", "-x", "p", "a"};
// without one, {"p", "a"}.
std::vector<std::string> emulated_command(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = program_emulator;
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Starts command[0], looked up on PATH unless it names a path.
RunningProgram start_process(std::vector<std::string> command, const RunOptions& options) {
    // The pid keeps test processes that run side by side apart, the serial number the children of
    // one process.
    static int serial = 0;
    const std::string capture = (std::filesystem::temp_directory_path() /
                                 ("dm-capture-" + std::to_string(getpid()) + "-" + std::to_string(serial++)))
                                    .string();
    RunningProgram running{-1, capture + ".out", capture + ".err"};

    int stdin_pipe[2] = {-1, -1};
    if (options.stdin_data && pipe(stdin_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const bool stdout_piped =
        options.standard_output == StandardOutput::Pipe || options.standard_output == StandardOutput::BrokenPipe;
    int stdout_pipe[2] = {-1, -1};
    if (stdout_piped && pipe(stdout_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // The read end is closed before the fork, so no process holds it and the child's first write
    // to the pipe already finds no reader.
    if (options.standard_output == StandardOutput::BrokenPipe) {
        close(stdout_pipe[0]);
        stdout_pipe[0] = -1;
    }
    // The pointers lead into the strings of command, which must be neither changed nor destroyed
    // before execvp. The closing null pointer is how execvp finds the end of the list.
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
        const bool out_closed = options.standard_output == StandardOutput::Closed;
        const int in =
            options.stdin_closed ? -1 : lift(options.stdin_data ? stdin_pipe[0] : open("/dev/null", O_RDONLY));
        const int out = lift(standard_output_for_child(options, running.out_path, stdout_pipe[1]));
        const int err = lift(open(running.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        // The child must give up its own copy of the write end, or reading standard input would
        // never reach the end of the data.
        if (options.stdin_data) {
            close(stdin_pipe[1]);
        }
        if (stdout_piped) {
            if (stdout_pipe[0] >= 0) {
                close(stdout_pipe[0]);
            }
            close(stdout_pipe[1]);
        }
        // dup2 leaves close-on-exec off on descriptors 0 to 2, so they outlive the exec while the
        // lifted copies go. Status 126 stands for a failed preparation, 127 for a failed exec.
        // _exit is used because exit would run the test's own exit handlers and flush its copied
        // stdio buffers a second time.
        if ((in < 0 && !options.stdin_closed) || (out < 0 && !out_closed) || err < 0 ||
            (in >= 0 && dup2(in, STDIN_FILENO) < 0) || (out >= 0 && dup2(out, STDOUT_FILENO) < 0) ||
            dup2(err, STDERR_FILENO) < 0) {
            _exit(126);
        }
        // No dup2 replaced this descriptor, so it is still the one inherited from the test and has
        // to be closed explicitly.
        if (options.stdin_closed) {
            close(STDIN_FILENO);
        }
        if (out_closed) {
            close(STDOUT_FILENO);
        }
        // Done after the opens, so a relative standard_output_file is taken from the test's
        // directory, whereas a relative program path containing a slash is taken from the new one.
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
            _exit(126);
        }
        if (options.address_space_limit) {
            const auto bytes = static_cast<rlim_t>(*options.address_space_limit);
            const rlimit limit{bytes, bytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                _exit(126);
            }
        }
        // The limit holds for every regular file the child writes, including the capture files
        // behind its standard output and standard error.
        if (options.file_size_limit) {
            const auto bytes = static_cast<rlim_t>(*options.file_size_limit);
            const rlimit limit{bytes, bytes};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(126);
            }
        }
        // Set before execvp, which searches the PATH of this changed environment for a command
        // without a slash.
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
    // Were the parent to keep the write end, read_to_end would wait for ever, even after the child
    // had ended.
    if (stdout_piped) {
        close(stdout_pipe[1]);
        running.out_pipe = stdout_pipe[0];
    }
    if (options.stdin_data) {
        close(stdin_pipe[0]);
        // A child that exits early must not kill the test with SIGPIPE.
        (void)std::signal(SIGPIPE, SIG_IGN);
        // This blocks until the child has taken the data or stopped reading. Nobody empties the
        // child's output pipe meanwhile, so the two could wait for each other; that is why
        // StandardOutput::Pipe does not go with stdin_data.
        write_all(stdin_pipe[1], *options.stdin_data);
        close(stdin_pipe[1]);
    }
    return running;
}

// Whether this test program was built with the address sanitizer, whose
// shadow memory does not fit under a small address space limit.
constexpr bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // The feature test is nested because a compiler without __has_feature could not parse it in
    // the same condition as the defined() check.
    return true;
#endif
#endif
    return false;
}

// Whether the process has the file mapped into its memory.
bool maps_file(pid_t pid, const std::string& path) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // A line of maps ends with the file's absolute path, so only the tail is compared, and
        // `path` should be absolute too. For a process that has gone there are no lines, which
        // gives false.
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

const char* line_end() { return "\n"; }

const char* null_device() { return "/dev/null"; }

std::vector<std::string> standard_output_names() { return {"/dev/stdout", "/proc/self/fd/1"}; }

const char* standard_output_name_obstacle() { return nullptr; }

std::vector<std::string> other_names(const std::string& dir, const std::string& name) {
    // The target is stored as text and resolved from the link's own directory, so `dir` should be
    // absolute. A link that already exists makes create_symlink throw.
    const std::string link = dir + "/symlink-" + name;
    std::filesystem::create_symlink(dir + "/" + name, link);
    return {link};
}

std::optional<std::string> linux_file(const std::string& path) { return path; }

std::vector<MisreportingFile> misreporting_files() {
    return {
        {"/proc/version", 0},                      // measures 0, so it is not mapped
        {"/sys/devices/system/cpu/online", 4096},  // measures a page and cannot be mapped
    };
}

const char* make_fifo(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make the FIFO " + path);
    }
    return nullptr;
}

const char* file_size_limit_obstacle() { return nullptr; }

// An ignored signal stays ignored across fork and exec, so children started afterwards inherit the
// setting; start_process resets only SIGPIPE. With the signal ignored, a write beyond the limit
// fails with EFBIG instead of killing the child.
void ignore_file_size_signal(bool ignored) {
    struct sigaction action {};
    action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGXFSZ, &action, nullptr) != 0) {
        throw std::runtime_error("cannot set how SIGXFSZ is taken");
    }
}

// To be called before wait_program: until the child is reaped its pid cannot pass to another
// process, and signalling one that has already ended does no harm.
void stop_program(const RunningProgram& running, Stop how) {
    if (kill(running.pid, how == Stop::Interrupt ? SIGINT : SIGKILL) != 0) {
        throw std::runtime_error("cannot stop process " + std::to_string(running.pid));
    }
}

const char* stop_obstacle(Stop /*how*/) { return nullptr; }

// Every byte but '/' and NUL.
const char* file_name_obstacle(const std::string& /*name*/) { return nullptr; }

const char* host_tool_obstacle() { return nullptr; }

const char* symbolic_link_obstacle() { return nullptr; }

// Under valgrind (DM_UNDER_VALGRIND set, as the valgrind test preset does)
// every child runs inside it, and it needs more than the limit.
const char* address_limit_obstacle() {
    if (sanitized_build()) {
        return "the sanitizer reserves more address space than the limit allows";
    }
    if (programs_emulated()) {
        return "the emulator that runs every program here counts in the limit and needs more than it allows";
    }
    const char* valgrind = std::getenv("DM_UNDER_VALGRIND");
    // A variable that is set but empty counts as not set.
    if (valgrind != nullptr && *valgrind != '\0') {
        return "valgrind, which runs every child here, needs more address space than the limit allows";
    }
    return nullptr;
}

RunResult run_with_pipe_input(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& data) {
    std::vector<std::string> named = arguments;
    for (std::string& argument : named) {
        // Only an argument that is "{pipe}" as a whole is replaced; "x={pipe}" stays as it is.
        argument = argument == "{pipe}" ? "/dev/stdin" : argument;
    }
    RunOptions options;
    options.stdin_data = data;
    return run_program(program, named, options);
}

bool wait_until_mapped(const RunningProgram& running, const std::string& path) {
    while (!maps_file(running.pid, path)) {
        // With WNOHANG, waitpid returns 0 at once while the child runs, and the polling goes on.
        // It returns the pid only when the child has ended, and reaps it by that.
        if (waitpid(running.pid, nullptr, WNOHANG) == running.pid) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The emulator's words are a global filled at start-up, so initialisers of globals in other files
// must not rely on this.
bool programs_emulated() { return !program_emulator.empty(); }

RunningProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const RunOptions& options) {
    return start_process(emulated_command(program, arguments), options);
}

RunResult run_host_tool(const std::vector<std::string>& command, const RunOptions& options) {
    return wait_program(start_process(command, options));
}

void write_program_launcher(const std::string& path, const std::string& program) {
    // exec replaces the shell, so the program keeps the script's pid, and its exit status and
    // signals reach the caller directly.
    std::string script = "#!/bin/sh\nexec";
    for (const std::string& word : emulated_command(program, {})) {
        std::string quoted;
        for (const char c : word) {
            // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped
            // quote and opens them again: it's becomes 'it'\''s'.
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
    std::string piped;
    // The pipe is emptied before waitpid: a child with more output than the pipe holds would block
    // in its write and never end.
    if (running.out_pipe >= 0) {
        piped = read_to_end(running.out_pipe);
        close(running.out_pipe);
    }
    int wait_status = 0;
    while (waitpid(running.pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    // out_pipe is closed by now and serves only to tell which way the output came, so wait_program
    // is to be called once for each program.
    RunResult result{status_of(wait_status), running.out_pipe >= 0 ? piped : read_text(running.out_path),
                     read_text(running.err_path)};
    // At worst they are left in the temporary directory.
    (void)std::remove(running.out_path.c_str());
    (void)std::remove(running.err_path.c_str());
    return result;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
    return wait_program(start_program(program, arguments, options));
}
