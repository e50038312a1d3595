// What POSIX systems and WASI answer alike: files are opened, described
// and positioned through the C library and stat.
#include "system_posix_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "system.h"

namespace dm::sys {
namespace {

FileInfo info_of(const struct stat& status) {
    FileKind kind = FileKind::Other;
    if (S_ISREG(status.st_mode)) {
        kind = FileKind::Regular;
    } else if (S_ISDIR(status.st_mode)) {
        kind = FileKind::Directory;
    } else if (S_ISCHR(status.st_mode)) {
        kind = FileKind::CharacterDevice;
    } else if (S_ISFIFO(status.st_mode)) {
        kind = FileKind::Pipe;
    }
    return {kind, {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)}};
}

}  // namespace

std::string folder_of(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : target.substr(0, slash);
}

std::string through_links(const std::string& target) {
    std::string path = target;
    constexpr int most_links = 40;  // as the kernel follows
    std::array<char, PATH_MAX> link{};
    for (int hop = 0; hop < most_links; ++hop) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        const ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) == link.size()) {
            return path;
        }
        std::string next(link.data(), static_cast<std::size_t>(length));
        if (next.front() != '/') {
            next.insert(0, folder_of(path) + "/");
        }
        path = std::move(next);
    }
    return path;
}

std::FILE* open_file(const char* path, OpenMode mode) { return std::fopen(path, mode == OpenMode::Read ? "rb" : "wb"); }

bool describe_stream(std::FILE* stream, FileInfo& info) {
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0) {
        return false;
    }
    info = info_of(status);
    return true;
}

PathLookup describe_path(const char* path, FileInfo& info) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return errno == ENOENT ? PathLookup::Missing : PathLookup::Failed;
    }
    info = info_of(status);
    return PathLookup::Found;
}

bool seek(std::FILE* stream, SeekOrigin origin, std::int64_t offset) {
    const int whence = origin == SeekOrigin::Start ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    if (fseeko(stream, static_cast<off_t>(offset), whence) == 0) {
        return true;
    }
    // A file under /proc refuses a seek to its end where the C library asks
    // the system for one (WASI's): its end is then its measured length, as
    // glibc takes it.
    struct stat status {};
    return origin == SeekOrigin::End && errno == EINVAL && fstat(fileno(stream), &status) == 0 &&
           S_ISREG(status.st_mode) && fseeko(stream, static_cast<off_t>(status.st_size + offset), SEEK_SET) == 0;
}

std::int64_t tell(std::FILE* stream) { return ftello(stream); }

bool NewFile::close() {
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    return closed;
}
void binary_standard_streams() {}

std::string error_words() { return std::strerror(errno); }

// The C library here takes a write of any size and splits it for the system.
bool write_whole(std::FILE* stream, const std::uint8_t* bytes, std::size_t length) {
    return std::fwrite(bytes, 1, length, stream) == length;
}

}  // namespace dm::sys
