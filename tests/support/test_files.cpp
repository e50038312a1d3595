// The files of a test, the same on every system.
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "program_runner.h"

// The char8_t string makes the path read the bytes as UTF-8; a plain char string would be taken in
// the system's code page on Windows.
std::filesystem::path native_path(const std::string& utf8) { return {std::u8string(utf8.begin(), utf8.end())}; }

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937 random(seed());
    // A name that another run took is tried again with the next number.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("dm-test-" + std::to_string(random()));
        // create_directory returns false when the directory already exists, so true means that
        // this run made it and may delete it later.
        if (std::filesystem::create_directory(candidate)) {
            const std::u8string utf8 = candidate.generic_u8string();
            path_.assign(utf8.begin(), utf8.end());
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(native_path(path_), ignored);
}

std::string read_text(const std::string& path) {
    std::ifstream stream(native_path(path), std::ios::binary);
    // A file that cannot be opened reads as empty text, not as an error.
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    const std::string bytes = read_text(path);
    return {bytes.begin(), bytes.end()};
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream stream(native_path(path), std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!stream) {
        throw std::runtime_error("cannot write " + path);
    }
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(native_path(path), ignored));
}
