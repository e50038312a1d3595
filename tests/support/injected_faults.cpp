// Linked into test copies of the programs, whose calls to these functions are
// routed here by the linker (--wrap). With DM_INJECT_FAULT set, every call is
// logged on standard error as "<call> <n>", n counting calls of that kind from
// 1; DM_INJECT_FAULT=<call>:<n> makes that one call fail the way the system
// reports such a failure, and logs it as "<call> <n> fails".
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>

#include "fault_plan.h"

// The linker's --wrap fixes these names.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
std::FILE* __real_fopen64(const char* path, const char* mode);
int __real_fstat64(int fd, struct stat* info);
int __real_stat64(const char* path, struct stat* info);
int __real_fseeko64(std::FILE* stream, off_t offset, int whence);
off_t __real_ftello64(std::FILE* stream);
std::size_t __real_fread(void* buffer, std::size_t size, std::size_t count, std::FILE* stream);
int __real_ferror(std::FILE* stream);
std::size_t __real_fwrite(const void* buffer, std::size_t size, std::size_t count, std::FILE* stream);
int __real_fclose(std::FILE* stream);
int __real_fflush(std::FILE* stream);
int __real_open64(const char* path, int flags, ...);
int __real_dup2(int from, int to);
void* __real_mmap64(void* address, std::size_t length, int protection, int flags, int fd, off_t offset);
int __real_munmap(void* address, std::size_t length);
int __real_madvise(void* address, std::size_t length, int advice);
int __real_sigaction(int signal, const struct sigaction* action, struct sigaction* previous);
void* __real_malloc(std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void* __real_aligned_alloc(std::size_t alignment, std::size_t size);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

// Allocation counts as one kind whichever function the compiler picked.
// Hold and Dup put something in the place of a closed standard output.
enum Call {
    Open,
    Fstat,
    Stat,
    Seek,
    Tell,
    Read,
    Write,
    Close,
    Flush,
    Hold,
    Dup,
    Map,
    Unmap,
    Advise,
    Sigaction,
    Alloc,
    CallKinds
};
constexpr const char* call_names[CallKinds] = {"open",  "fstat",  "stat",      "seek", "tell", "read",
                                               "write", "close",  "flush",     "hold", "dup",  "map",
                                               "unmap", "advise", "sigaction", "alloc"};

constexpr CallNames kinds{call_names, CallKinds};

// Counts the call and tells whether it is the one to fail; sets errno if so.
bool fails(Call call, int error) {
    const bool failing = planned_to_fail(kinds, call);
    if (failing) {
        errno = error;
    }
    return failing;
}

// The stream whose read or flush was made to fail, so that ferror reports it.
std::FILE* failed_stream = nullptr;

// The path of the input, the one file the programs open for reading: one of
// their arguments, which live as long as the process.
const char* input_path = nullptr;

}  // namespace

void shrink_input(unsigned long long length) {
    // The test finds the input as long as it was if this fails.
    if (input_path != nullptr) {
        (void)truncate(input_path, static_cast<off_t>(length));
    }
}

void write_log(const char* line, std::size_t length) {
    // Nothing to do if the log cannot be written: the test then fails on it.
    (void)!write(STDERR_FILENO, line, length);
}

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {

std::FILE* __wrap_fopen64(const char* path, const char* mode) {
    if (mode[0] == 'r') {
        input_path = path;
    }
    return fails(Open, EACCES) ? nullptr : __real_fopen64(path, mode);
}

int __wrap_fstat64(int fd, struct stat* info) { return fails(Fstat, EIO) ? -1 : __real_fstat64(fd, info); }

int __wrap_stat64(const char* path, struct stat* info) { return fails(Stat, EIO) ? -1 : __real_stat64(path, info); }

int __wrap_fseeko64(std::FILE* stream, off_t offset, int whence) {
    return fails(Seek, EIO) ? -1 : __real_fseeko64(stream, offset, whence);
}

off_t __wrap_ftello64(std::FILE* stream) { return fails(Tell, EIO) ? -1 : __real_ftello64(stream); }

std::size_t __wrap_fread(void* buffer, std::size_t size, std::size_t count, std::FILE* stream) {
    if (fails(Read, EIO)) {
        failed_stream = stream;
        return 0;
    }
    return __real_fread(buffer, size, count, stream);
}

int __wrap_ferror(std::FILE* stream) { return stream == failed_stream ? 1 : __real_ferror(stream); }

std::size_t __wrap_fwrite(const void* buffer, std::size_t size, std::size_t count, std::FILE* stream) {
    return fails(Write, ENOSPC) ? 0 : __real_fwrite(buffer, size, count, stream);
}

// A failed close still releases the stream, as the C library's does.
int __wrap_fclose(std::FILE* stream) {
    const bool failing = fails(Close, EIO);
    const int result = __real_fclose(stream);
    return failing ? EOF : result;
}

// A failed flush loses what was buffered, as on a full device.
int __wrap_fflush(std::FILE* stream) {
    if (fails(Flush, ENOSPC)) {
        __fpurge(stream);
        failed_stream = stream;
        return EOF;
    }
    return __real_fflush(stream);
}

// The programs open nothing with O_CREAT this way, so there is no mode to pass on.
int __wrap_open64(const char* path, int flags, ...) { return fails(Hold, EACCES) ? -1 : __real_open64(path, flags); }

int __wrap_dup2(int from, int to) { return fails(Dup, EMFILE) ? -1 : __real_dup2(from, to); }

void* __wrap_mmap64(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    return fails(Map, ENOMEM) ? MAP_FAILED : __real_mmap64(address, length, protection, flags, fd, offset);
}

int __wrap_munmap(void* address, std::size_t length) {
    return fails(Unmap, EINVAL) ? -1 : __real_munmap(address, length);
}

int __wrap_madvise(void* address, std::size_t length, int advice) {
    return fails(Advise, EINVAL) ? -1 : __real_madvise(address, length, advice);
}

int __wrap_sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
    return fails(Sigaction, EINVAL) ? -1 : __real_sigaction(signal, action, previous);
}

void* __wrap_malloc(std::size_t size) { return fails(Alloc, ENOMEM) ? nullptr : __real_malloc(size); }

void* __wrap_realloc(void* block, std::size_t size) {
    return fails(Alloc, ENOMEM) ? nullptr : __real_realloc(block, size);
}

void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size) {
    return fails(Alloc, ENOMEM) ? nullptr : __real_aligned_alloc(alignment, size);
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
