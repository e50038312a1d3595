#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <limits>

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

}  // namespace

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
