// WASI has no signals, no mapping of files, no way to hold a closed
// standard output and no working folder of its own: the frame reads the
// input, a conversion cannot lose its input, and relative paths are taken
// from the folder that the launcher names in PWD, else as the runtime's
// preopened folders resolve them.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "system.h"

namespace dm::sys {

bool utf8_arguments(int& /*argc*/, char**& /*argv*/) {
    const char* folder = std::getenv("PWD");
    if (folder != nullptr && *folder != '\0') {
        (void)chdir(folder);
    }
    return true;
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

}  // namespace dm::sys
