// What POSIX systems and WASI answer alike: files are opened, described
// and positioned through the C library and stat.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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
    return fseeko(stream, static_cast<off_t>(offset), whence) == 0;
}

std::int64_t tell(std::FILE* stream) { return ftello(stream); }

void binary_standard_streams() {}

std::string error_words() { return std::strerror(errno); }

// The C library here takes a write of any size and splits it for the system.
bool write_whole(std::FILE* stream, const std::uint8_t* bytes, std::size_t length) {
    return std::fwrite(bytes, 1, length, stream) == length;
}

}  // namespace dm::sys
