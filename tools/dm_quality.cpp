// Compares a sample file with the staircase that DMEXPAND rebuilt from its
// delta stream and prints how closely the staircase follows the samples, as
// the library's dm_measure finds it.
//
//   dm_quality <sample file> <staircase file>
//   dm_quality --help | --version
//
// Byte 0 of the staircase is the starting level and byte k the level after
// sample k - 1, so level k is set against sample k - 1. Of N samples only
// the first 8 * floor(N / 8) have step codes; the rest are left out.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dmcodec.h"

namespace {

using Bytes = std::vector<char>;

// Bad input: the message goes to standard error and the status is a failure.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

Bytes read_whole(const std::string& what, const std::string& path) {
    // Some systems open a directory as a stream that reads nothing, others not at all.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        fail("The " + what + " '" + path + "' is a directory.");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail("Unable to open the " + what + " '" + path + "'.");
    }
    Bytes bytes;
    std::vector<char> block(1 << 16);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        bytes.insert(bytes.end(), block.begin(), block.begin() + in.gcount());
    }
    if (in.bad()) {
        fail("Unable to read the " + what + " '" + path + "'.");
    }
    if (bytes.empty()) {
        fail("The " + what + " '" + path + "' is empty.");
    }
    return bytes;
}

std::string snr_text(const dm_quality& quality) {
    if (std::isinf(quality.snr_db)) {
        return quality.snr_db > 0 ? "inf" : "-inf";
    }
    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << quality.snr_db;
    return text.str();
}

constexpr const char* usage = "Usage: dm_quality <sample file> <staircase file>";

void print(const std::string& text, const std::string& what) {
    std::cout << text;
    if (!std::cout.flush()) {
        fail("Unable to write the " + what + ".");
    }
}

void report(int argc, char** argv) {
    // Only alone: with a second argument, "--help" is a file's name.
    if (argc == 2 && std::string(argv[1]) == "--help") {
        print(std::string(usage) +
                  "\nPrints how closely a staircase that DMEXPAND rebuilt follows the sample file it came from:"
                  " the SNR, the share of samples in slope overload and the largest gap.\n",
              "help");
        return;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        print(std::string("dm_quality (dmpack) ") + dm_version_string() + "\n", "version");
        return;
    }
    if (argc != 3) {
        fail(usage);
    }
    const std::string sample_path = argv[1];
    const std::string staircase_path = argv[2];
    const Bytes samples = read_whole("sample file", sample_path);
    const Bytes staircase = read_whole("staircase", staircase_path);
    const std::size_t coded = 8 * (samples.size() / 8);
    if (coded == 0) {
        fail("The sample file '" + sample_path + "' holds " + std::to_string(samples.size()) +
             " samples: fewer than 8 have no step code, so there is nothing to compare.");
    }
    if (staircase.size() != coded + 1) {
        fail("The staircase '" + staircase_path + "' holds " + std::to_string(staircase.size()) + " levels, but the " +
             std::to_string(samples.size()) + " samples of '" + sample_path + "' give a staircase of " +
             std::to_string(coded + 1) + " (8 * floor(N / 8) + 1).");
    }
    dm_quality c{};
    const dm_status status = dm_measure(reinterpret_cast<const std::int8_t*>(samples.data()), samples.size(),
                                        reinterpret_cast<const std::int8_t*>(staircase.data()), staircase.size(), &c);
    if (status != DM_OK) {
        fail(dm_status_text(status));
    }
    std::ostringstream text;
    text << "Samples compared: " << c.compared << "\nSNR: " << snr_text(c) << " dB\nOverload: " << std::fixed
         << std::setprecision(2) << 100.0 * static_cast<double>(c.overloaded) / static_cast<double>(c.compared)
         << " %\nLargest gap: " << c.largest_gap << "\n";
    print(text.str(), "report");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        report(argc, argv);
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << "\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
