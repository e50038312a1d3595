#include "paths.h"

#if !defined(_LIBCPP_HAS_NO_FILESYSTEM_LIBRARY)
#include <filesystem>
#endif

namespace dm::sound {

#if !defined(_LIBCPP_HAS_NO_FILESYSTEM_LIBRARY)

namespace {

// A file name as a path and back, in UTF-8 both ways, as the names of the
// command line are: a path's own narrow form is the system's code page on
// Windows.
std::filesystem::path path_of(const std::string& name) { return std::u8string(name.begin(), name.end()); }

std::string name_of(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return {name.begin(), name.end()};
}

}  // namespace

std::string file_name(const std::string& path) { return name_of(path_of(path).filename()); }

std::string parent_folder(const std::string& path) { return name_of(path_of(path).parent_path()); }

std::string extension_of(const std::string& path) { return name_of(path_of(path).extension()); }

std::string with_extension(const std::string& path, const std::string& replacement) {
    return name_of(path_of(path).replace_extension(path_of(replacement)));
}

// Joined by '/' on every system, which takes it: the folder as given.
std::string joined(const std::string& folder, const std::string& name) {
    return folder + (path_of(folder).has_filename() ? "/" : "") + name;
}

#else

namespace {

// Where the file name starts.
std::size_t name_start(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Where the extension of the file name starts, or the end of the path.
std::size_t extension_start(const std::string& path) {
    const std::size_t start = name_start(path);
    const std::string name = path.substr(start);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") {
        return path.size();
    }
    return start + dot;
}

}  // namespace

std::string file_name(const std::string& path) { return path.substr(name_start(path)); }

std::string parent_folder(const std::string& path) {
    std::size_t end = path.rfind('/');
    if (end == std::string::npos) {
        return "";
    }
    while (end > 0 && path[end - 1] == '/') {
        --end;
    }
    return end == 0 ? "/" : path.substr(0, end);
}

std::string extension_of(const std::string& path) { return path.substr(extension_start(path)); }

std::string with_extension(const std::string& path, const std::string& replacement) {
    std::string replaced = path.substr(0, extension_start(path));
    if (!replacement.empty() && replacement.front() != '.') {
        replaced += '.';
    }
    return replaced + replacement;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

#endif

}  // namespace dm::sound
