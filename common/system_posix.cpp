#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "held_files.h"
#include "system.h"
#include "system_posix_files.h"

namespace dm::sys {
namespace {

// By /dev/null opened so that every use fails: read-only for an output,
// write-only for an input.
bool hold_closed(int number, int flags) {
    const int fd = open("/dev/null", flags);
    if (fd < 0) {
        return false;
    }
    if (fd == number) {
        // The stream now, open to the end.
        // cppcheck-suppress resourceLeak
        return true;
    }
    const bool held = dup2(fd, number) == number;
    close(fd);
    return held;
}

bool closed(int number) { return fcntl(number, F_GETFD) < 0 && errno == EBADF; }

constexpr std::size_t huge_page = std::size_t{1} << 21;

sigjmp_buf input_fault;

void on_input_fault(int /*signal*/) { siglongjmp(input_fault, 1); }

HeldFiles held_files;
std::atomic<bool> interrupted{false};
constexpr std::array<int, 3> interrupts = {SIGINT, SIGTERM, SIGHUP};

void on_interrupt(int signal) {
    interrupted.store(true);
    held_files.remove_each([](const char* path) { unlink(path); });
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
    return held_files.hold(path);
}

void release_from_removal(int slot) {
    held_files.release(slot);
    // The handler may have read the path: it must outlive the program, which the signal ends.
    while (interrupted.load()) {
        pause();
    }
}

// The name through which an unnamed file is linked.
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file in the folder that has no name until it is linked; -1 where the
// system or the folder's file system has none, or no /proc to link it by.
int open_unnamed(const std::string& folder) {
#if defined(O_TMPFILE)
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0 && access(descriptor_path(fd).c_str(), F_OK) == 0) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
#else
    (void)folder;
#endif
    return -1;
}

// Gives a file a fresh hidden name in the folder, held for removal, by
// `make`, which fails with EEXIST where that name is taken.
template <typename Make>
bool make_hidden(const std::string& folder, Make make, std::string& path, int& slot, std::string& reason) {
    static std::atomic<unsigned> count{0};
    for (;;) {
        path = folder + "/.dm-" + std::to_string(getpid()) + "-" + std::to_string(count++) + ".part";
        slot = hold_for_removal(path.c_str());
        if (slot < 0) {
            reason = "Too many files at once";
            return false;
        }
        if (make(path.c_str())) {
            return true;
        }
        const int error = errno;
        reason = std::strerror(error);
        release_from_removal(slot);
        slot = -1;
        if (error != EEXIST) {
            return false;
        }
    }
}

}  // namespace

int descriptor(std::FILE* stream) { return fileno(stream); }

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

std::FILE* temporary_file() { return std::tmpfile(); }

bool hold_standard_input_and_error() {
    return (!closed(STDIN_FILENO) || hold_closed(STDIN_FILENO, O_WRONLY)) &&
           (!closed(STDERR_FILENO) || hold_closed(STDERR_FILENO, O_RDONLY));
}

NewFile::~NewFile() {
    if (stream_ != nullptr) {
        (void)std::fclose(stream_);
    }
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    if (slot_ >= 0) {
        unlink(path_.c_str());
        release_from_removal(slot_);
    }
}

bool NewFile::create(const char* target, std::string& reason) {
    target_ = through_links(target);
    const std::string folder = folder_of(target_);
    descriptor_ = open_unnamed(folder);
    if (descriptor_ < 0) {
        const auto open_named = [&](const char* path) {
            descriptor_ = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return descriptor_ >= 0;
        };
        if (!make_hidden(folder, open_named, path_, slot_, reason)) {
            return false;
        }
    }
    const int streamed = fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
    stream_ = streamed < 0 ? nullptr : fdopen(streamed, "w+b");
    if (stream_ == nullptr) {
        reason = std::strerror(errno);
        if (streamed >= 0) {
            ::close(streamed);
        }
        return false;
    }
    return true;
}

Placing NewFile::place(bool replace, std::string& reason) {
    const auto failed = [&] {
        reason = std::strerror(errno);
        return Placing::Failed;
    };
    struct stat replaced {};
    if (replace && stat(target_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode) &&
        fchmod(descriptor_, replaced.st_mode & 07777U) != 0) {
        return failed();
    }
    const std::string unnamed = path_.empty() ? descriptor_path(descriptor_) : "";
    if (!unnamed.empty() && !replace) {
        // A link never replaces.
        if (linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            return errno == EEXIST ? Placing::TargetExists : failed();
        }
    } else {
        // Renamed into place, which replaces in one step: an unnamed file first gets a name.
        const auto link_named = [&](const char* path) {
            return linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
        };
        if (!unnamed.empty() && !make_hidden(folder_of(target_), link_named, path_, slot_, reason)) {
            return Placing::Failed;
        }
        int placed = replace ? rename(path_.c_str(), target_.c_str())
                             : renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
        if (placed != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: a link does not replace either.
            placed = link(path_.c_str(), target_.c_str());
            if (placed == 0) {
                unlink(path_.c_str());
            }
        }
        if (placed != 0) {
            return errno == EEXIST ? Placing::TargetExists : failed();
        }
        release_from_removal(slot_);
        slot_ = -1;
    }
    ::close(descriptor_);
    descriptor_ = -1;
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
    if (!hold_closed(STDOUT_FILENO, O_RDONLY)) {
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
