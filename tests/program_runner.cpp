/*
 * Runs a program as a child process whose output goes to two temporary files, and gives back its
 * exit status and the text of both. start_program forks and feeds standard input; wait_program has
 * to follow once for each start, as it reaps the child and removes the files. With files in place
 * of output pipes, a child that prints much cannot block while its input is still being written.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

void write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // A pipe may take less than it is offered, so the rest is sent from where the last write
        // stopped.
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

// A child killed by a signal gives -1, which no exit status can equal.
int status_of(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

}  // namespace

RunningProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const RunOptions& options) {
    // Together with the process id, the count keeps the capture files of several children apart
    // while they run at once.
    static int serial = 0;
    const std::string capture = (std::filesystem::temp_directory_path() /
                                 ("dm-capture-" + std::to_string(getpid()) + "-" + std::to_string(serial++)))
                                    .string();
    RunningProgram running{-1, capture + ".out", capture + ".err"};

    int stdin_pipe[2] = {-1, -1};
    if (options.stdin_data && pipe(stdin_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(argv_strings.size() + 1);
    for (std::string& argument : argv_strings) {
        // These pointers reach into argv_strings, which must not change before execv.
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
            // While the child held this end open, it would never see the end of its own input.
            close(stdin_pipe[1]);
        }
        // A failed open arrives here as -1. dup2 leaves close-on-exec off, so descriptors 0 to 2
        // outlast execv while the lifted copies do not.
        if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
            dup2(err, STDERR_FILENO) < 0) {
            // _exit, not exit: the child must not flush stdio buffers or run exit handlers copied
            // from the test.
            _exit(126);
        }
        // This precedes execv, so a relative program path would be looked up in the new directory.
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
        for (const auto& [name, value] : options.environment) {
            if (setenv(name.c_str(), value.c_str(), 1) != 0) {
                _exit(126);
            }
        }
        (void)std::signal(SIGPIPE, SIG_DFL);  // cannot fail for SIGPIPE
        // An ignored SIGPIPE would stay ignored across execv, hence the reset just before. execv
        // returns only on failure.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    running.pid = pid;
    if (options.stdin_data) {
        // With a reader left open here, writing to a child that has exited could block on a full
        // pipe instead of failing.
        close(stdin_pipe[0]);
        // A child that exits early must not kill the test with SIGPIPE.
        (void)std::signal(SIGPIPE, SIG_IGN);
        write_all(stdin_pipe[1], *options.stdin_data);
        // Closing tells the child that its input has ended; wait_program could otherwise wait
        // forever.
        close(stdin_pipe[1]);
    }
    return running;
}

RunResult wait_program(const RunningProgram& running) {
    int wait_status = 0;
    while (waitpid(running.pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    // The files are read after the child has ended, when its own output is complete.
    RunResult result{status_of(wait_status), read_text(running.out_path), read_text(running.err_path)};
    // At worst they are left in the temporary directory.
    (void)std::remove(running.out_path.c_str());
    (void)std::remove(running.err_path.c_str());
    return result;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
    return wait_program(start_program(program, arguments, options));
}
