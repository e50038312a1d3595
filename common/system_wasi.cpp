// WASI has no signals, no mapping of files, no way to hold a closed
// standard stream, no file modes, no unnamed files and no working folder of
// its own: the frame reads the input, a conversion cannot lose its input, a
// new file has a hidden name until it is placed, and relative paths are
// taken from the folder that the launcher names in PWD, else as the
// runtime's preopened folders resolve them. Its command line is text: Node
// puts U+FFFD in place of bytes that are not UTF-8 before the program sees
// them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "system.h"
#include "system_posix_files.h"

namespace dm::sys {
namespace {

// Whether an argument is UTF-8 (no overlong form, no surrogate, nothing past
// U+10FFFF) and holds no U+FFFD: where a runtime has put that in place of
// bytes, the name is not the one given and may be another file's, and a name
// that really holds it cannot be told from one so changed.
bool faithful_utf8(const char* text) {
    const auto* byte = reinterpret_cast<const unsigned char*>(text);
    while (*byte != 0) {
        const unsigned lead = *byte;
        if (lead < 0x80) {
            ++byte;
            continue;
        }
        int continuations = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        if ((lead & 0xE0U) == 0xC0U) {
            continuations = 1;
            code = lead & 0x1FU;
            least = 0x80;
        } else if ((lead & 0xF0U) == 0xE0U) {
            continuations = 2;
            code = lead & 0x0FU;
            least = 0x800;
        } else if ((lead & 0xF8U) == 0xF0U) {
            continuations = 3;
            code = lead & 0x07U;
            least = 0x10000;
        } else {
            return false;
        }
        for (int i = 1; i <= continuations; ++i) {
            // The terminating 0 is no continuation either.
            if ((byte[i] & 0xC0U) != 0x80U) {
                return false;
            }
            code = (code << 6) | (byte[i] & 0x3FU);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFD) {
            return false;
        }
        byte += continuations + 1;
    }
    return true;
}

}  // namespace

Arguments utf8_arguments(int& argc, char**& argv) {
    // The program's own name is the launcher's choice, and opens nothing.
    for (int i = 1; i < argc; ++i) {
        if (!faithful_utf8(argv[i])) {
            return Arguments::NotUtf8;
        }
    }
    const char* folder = std::getenv("PWD");
    if (folder != nullptr && *folder != '\0') {
        (void)chdir(folder);
    }
    return Arguments::Utf8;
}

StandardOutput prepare_standard_output(FileInfo& info) {
    // A write to a pipe that nobody reads fails: WASI ends no program for it.
    if (describe_stream(stdout, info)) {
        return StandardOutput::Described;
    }
    return errno == EBADF ? StandardOutput::Unheld : StandardOutput::Undescribed;
}

Mapping::~Mapping() = default;

bool Mapping::map(std::FILE* /*stream*/, std::size_t /*length*/) {
    length_ = 0;
    return false;
}

bool convert_guarded(Converter convert, const std::uint8_t* input, std::size_t input_length, std::uint8_t* output,
                     std::uint8_t* work) {
    convert(input, input_length, output, work);
    return true;
}

int descriptor(std::FILE* stream) { return fileno(stream); }

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

// The runtime gives the program its three streams open, as Node does with
// /dev/null for one that was closed.
bool hold_standard_input_and_error() { return true; }

namespace {

// A file of a fresh hidden name in the folder, created for reading and
// writing; -1 with errno set when none can be. With no process number to
// tell runs apart, a name that another run holds is passed over.
int create_hidden(const std::string& folder, std::string& path) {
    for (unsigned count = 0;; ++count) {
        path = folder + "/.dm-" + std::to_string(count) + ".part";
        const int made = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (made >= 0 || errno != EEXIST) {
            return made;
        }
    }
}

}  // namespace

// In the folder of temporary files that the launcher names in TMPDIR; the
// file keeps no name.
std::FILE* temporary_file() {
    const char* folder = std::getenv("TMPDIR");
    std::string path;
    const int made = create_hidden(folder != nullptr && *folder != '\0' ? folder : "/tmp", path);
    if (made < 0) {
        return nullptr;
    }
    (void)unlink(path.c_str());
    std::FILE* stream = fdopen(made, "w+b");
    if (stream == nullptr) {
        ::close(made);
    }
    return stream;
}

NewFile::~NewFile() {
    if (stream_ != nullptr) {
        (void)std::fclose(stream_);
    }
    if (!path_.empty()) {
        unlink(path_.c_str());
    }
}

bool NewFile::create(const char* target, std::string& reason) {
    target_ = through_links(target);
    const std::string folder = folder_of(target_);
    descriptor_ = create_hidden(folder, path_);
    if (descriptor_ < 0) {
        reason = std::strerror(errno);
        path_.clear();
        return false;
    }
    stream_ = fdopen(descriptor_, "w+b");
    if (stream_ == nullptr) {
        reason = std::strerror(errno);
        ::close(descriptor_);
        return false;
    }
    return true;
}

Placing NewFile::place(bool replace, std::string& reason) {
    if (replace ? rename(path_.c_str(), target_.c_str()) == 0 : link(path_.c_str(), target_.c_str()) == 0) {
        // A link leaves the hidden name, which the object then removes.
        if (replace) {
            path_.clear();
        }
        return Placing::Placed;
    }
    if (errno == EEXIST) {
        return Placing::TargetExists;
    }
    reason = std::strerror(errno);
    return Placing::Failed;
}

}  // namespace dm::sys
