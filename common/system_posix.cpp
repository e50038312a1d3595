#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "system.h"

namespace dm::sys {
namespace {

// Read-only, so that every write to it fails.
bool hold_closed_standard_output() {
    const int fd = open("/dev/null", O_RDONLY);
    if (fd < 0) {
        return false;
    }
    if (fd == STDOUT_FILENO) {
        // Standard output now, open to the end.
        // cppcheck-suppress resourceLeak
        return true;
    }
    const bool held = dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
    close(fd);
    return held;
}

constexpr std::size_t huge_page = std::size_t{1} << 21;

sigjmp_buf input_fault;

void on_input_fault(int /*signal*/) { siglongjmp(input_fault, 1); }

// The new files that an interrupt removes; -j's limit keeps them fewer.
std::array<std::atomic<const char*>, 1024> held_files{};
std::atomic<bool> interrupted{false};
constexpr std::array<int, 3> interrupts = {SIGINT, SIGTERM, SIGHUP};

void on_interrupt(int signal) {
    interrupted.store(true);
    for (const std::atomic<const char*>& held : held_files) {
        const char* path = held.load();
        if (path != nullptr) {
            unlink(path);
        }
    }
    struct sigaction ending {};
    ending.sa_handler = SIG_DFL;
    sigemptyset(&ending.sa_mask);
    sigaction(signal, &ending, nullptr);
    // Blocked until the handler returns, and then the end of the program.
    (void)raise(signal);
}

void set_interrupt_handlers() {
    for (const int signal : interrupts) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        // A signal ignored on purpose (nohup) stays ignored.
        if (previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction removal {};
        removal.sa_handler = on_interrupt;
        sigemptyset(&removal.sa_mask);
        for (const int other : interrupts) {
            sigaddset(&removal.sa_mask, other);
        }
        sigaction(signal, &removal, nullptr);
    }
}

int hold_for_removal(const char* path) {
    static std::once_flag handlers;
    std::call_once(handlers, set_interrupt_handlers);
    for (std::size_t slot = 0; slot < held_files.size(); ++slot) {
        const char* empty = nullptr;
        if (held_files[slot].compare_exchange_strong(empty, path)) {
            return static_cast<int>(slot);
        }
    }
    return -1;
}

void release_from_removal(int slot) {
    held_files[static_cast<std::size_t>(slot)].store(nullptr);
    // The handler may have read the path: it must outlive the program, which the signal ends.
    while (interrupted.load()) {
        pause();
    }
}

std::string folder_of(const char* target) {
    const char* slash = std::strrchr(target, '/');
    if (slash == nullptr) {
        return ".";
    }
    return slash == target ? std::string("/") : std::string(target, slash);
}

}  // namespace

int descriptor(std::FILE* stream) { return fileno(stream); }

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

NewFile::~NewFile() {
    if (stream_ != nullptr) {
        (void)std::fclose(stream_);
    }
    if (slot_ >= 0) {
        unlink(path_.c_str());
        release_from_removal(slot_);
    }
}

bool NewFile::create(const char* target, std::string& reason) {
    static std::atomic<unsigned> count{0};
    const std::string folder = folder_of(target);
    for (;;) {
        path_ = folder + "/.dm-" + std::to_string(getpid()) + "-" + std::to_string(count++) + ".part";
        slot_ = hold_for_removal(path_.c_str());
        if (slot_ < 0) {
            reason = "Too many files at once";
            return false;
        }
        const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            stream_ = fdopen(fd, "w+b");
            if (stream_ != nullptr) {
                return true;
            }
        }
        const int error = errno;
        reason = std::strerror(error);
        if (fd >= 0) {
            ::close(fd);
            unlink(path_.c_str());
        }
        release_from_removal(slot_);
        slot_ = -1;
        if (error != EEXIST) {
            return false;
        }
    }
}

bool NewFile::close() {
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    return closed;
}

Placing NewFile::place(const char* target, bool replace, std::string& reason) {
    int placed = replace ? rename(path_.c_str(), target)
                         : renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target, RENAME_NOREPLACE);
    if (placed != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a link does not replace either.
        placed = link(path_.c_str(), target);
        if (placed == 0) {
            unlink(path_.c_str());
        }
    }
    if (placed != 0) {
        if (errno == EEXIST) {
            return Placing::TargetExists;
        }
        reason = std::strerror(errno);
        return Placing::Failed;
    }
    release_from_removal(slot_);
    slot_ = -1;
    return Placing::Placed;
}

// A file name here is bytes, whatever they are, and is passed on as given.
Arguments utf8_arguments(int& /*argc*/, char**& /*argv*/) { return Arguments::Utf8; }

StandardOutput prepare_standard_output(FileInfo& info) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // If either cannot be ignored, a lost pipe or a write past the limit
    // still ends the run with a failure, though with no message.
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
    if (describe_stream(stdout, info)) {
        return StandardOutput::Described;
    }
    if (errno != EBADF) {
        return StandardOutput::Undescribed;
    }
    if (!hold_closed_standard_output()) {
        return StandardOutput::Unheld;
    }
    return describe_stream(stdout, info) ? StandardOutput::Described : StandardOutput::Undescribed;
}

Block::~Block() { std::free(data_); }

bool Block::resize(std::size_t length) {
    // Faulting in a gigabyte 4 KiB at a time costs more than converting it,
    // so large blocks are aligned for huge pages and marked for them.
    if (data_ == nullptr && length >= huge_page && length <= std::numeric_limits<std::size_t>::max() - huge_page) {
        const std::size_t rounded = (length + huge_page - 1) / huge_page * huge_page;
        void* block = std::aligned_alloc(huge_page, rounded);
        if (block == nullptr) {
            return false;
        }
#if defined(MADV_HUGEPAGE)
        madvise(block, rounded, MADV_HUGEPAGE);
#endif
        data_ = static_cast<std::uint8_t*>(block);
        return true;
    }
    void* grown = std::realloc(data_, length == 0 ? 1 : length);
    if (grown == nullptr) {
        return false;
    }
    data_ = static_cast<std::uint8_t*>(grown);
    return true;
}

Mapping::~Mapping() {
    if (data_ != nullptr) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): munmap takes what mmap gave
        munmap(const_cast<std::uint8_t*>(data_), length_);
    }
}

bool Mapping::map(std::FILE* stream, std::size_t length) {
    int flags = MAP_PRIVATE;
#if defined(MAP_POPULATE)
    flags |= MAP_POPULATE;
#endif
    void* mapped = mmap(nullptr, length, PROT_READ, flags, fileno(stream), 0);
    if (mapped == MAP_FAILED) {
        return false;
    }
    data_ = static_cast<const std::uint8_t*>(mapped);
    length_ = length;
    return true;
}

bool convert_guarded(Converter convert, const std::uint8_t* input, std::size_t input_length, std::uint8_t* output,
                     std::uint8_t* work) {
    struct sigaction guard {};
    guard.sa_handler = on_input_fault;
    sigemptyset(&guard.sa_mask);
    struct sigaction previous {};
    sigaction(SIGBUS, &guard, &previous);
    const bool converted = sigsetjmp(input_fault, 1) == 0;
    if (converted) {
        convert(input, input_length, output, work);
    }
    sigaction(SIGBUS, &previous, nullptr);
    return converted;
}

}  // namespace dm::sys
