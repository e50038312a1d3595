#pragma once

// The parts of file names that the programs take apart and put together:
// std::filesystem's, or, where the C++ library has none (WASI), the same
// taken from the '/' that alone separates names there.

#include <string>

namespace dm::sound {

// The last name of the path ("b.wav" of "a/b.wav").
std::string file_name(const std::string& path);
// The folder the path names its file in, "" for a bare name.
std::string parent_folder(const std::string& path);
// The file name's extension with its dot, "" for none.
std::string extension_of(const std::string& path);
// The path with the file name's extension, if any, replaced by `replacement`
// (with its dot, or "" for none).
std::string with_extension(const std::string& path, const std::string& replacement);
// `name` in `folder`, joined by '/' on every system, which takes it.
std::string joined(const std::string& folder, const std::string& name);

}  // namespace dm::sound
