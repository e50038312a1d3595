// Feeds every file of the directories given, in name order, to the fuzz
// target this is linked with, so that its corpus runs as an ordinary test
// without libFuzzer. A directory that is missing or empty fails the run
// rather than letting it pass without checking anything.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>
#include <vector>

#include "fuzz_support.h"

namespace {

bool replay_directory(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->is_regular_file()) {
            files.push_back(entry->path());
        }
    }
    if (error || files.empty()) {
        std::cerr << directory.string() << ": " << (error ? error.message() : "no inputs") << "\n";
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::cerr << file.string() << ": unreadable\n";
            return false;
        }
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Named first, so that a target that aborts is seen to abort on it.
        std::cout << file.string() << " (" << bytes.size() << " bytes)" << std::endl;
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " DIRECTORY...\n";
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        if (!replay_directory(argv[i])) {
            return 1;
        }
    }
    return 0;
}
