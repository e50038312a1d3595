#pragma once

// What the new files of POSIX systems and WASI take alike from a path.

#include <string>

namespace dm::sys {

// The folder of a path's file: "." for a bare name.
std::string folder_of(const std::string& target);

// The file that a write to `target` reaches: through its symbolic links, as
// far as they go.
std::string through_links(const std::string& target);

}  // namespace dm::sys
