#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string audio_heading = "## From audio and back";

// The first fenced block under the audio heading, so that the test runs what
// a reader copies.
std::string readme_commands() {
    std::ifstream readme(README_PATH);
    std::string line;
    while (std::getline(readme, line) && line != audio_heading) {
    }
    while (std::getline(readme, line) && !line.starts_with("```")) {
        if (line.starts_with("## ")) {
            return "";
        }
    }
    std::string commands;
    while (std::getline(readme, line) && !line.starts_with("```")) {
        commands += line + "\n";
    }
    return commands;
}

// sox and sh are found on PATH; the built programs come first on it, as the
// installed ones would be for a reader.
RunResult run_with_programs_on_path(const std::vector<std::string>& command, const std::string& directory) {
    const TempDir programs;
    write_program_launcher(programs / "DMPACK", DMPACK_PATH);
    write_program_launcher(programs / "DMEXPAND", DMEXPAND_PATH);
    const char* path = std::getenv("PATH");
    RunOptions options;
    options.working_directory = directory;
    options.environment = {{"PATH", programs.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}};
    return run_host_tool(command, options);
}

int as_sample(std::uint8_t byte) { return byte < 128 ? byte : byte - 256; }

std::string sox_info(const std::string& option, const TempDir& dir, const std::string& file) {
    const RunResult result = run_with_programs_on_path({"sox", "--i", option, file}, dir.path());
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

TEST(AudioExample, ToneComesBackAsAStaircaseThatFollowsIt) {
    TempDir dir;
    const RunResult sox = run_with_programs_on_path({"sox", "--version"}, dir.path());
    ASSERT_EQ(sox.status, 0) << "sox is not installed (Debian package sox): " << sox.err;
    const std::string commands = readme_commands();
    ASSERT_NE(commands, "") << "README.md has no commands under '" << audio_heading << "'";

    const RunResult run = run_with_programs_on_path({"sh", "-e", "-c", commands}, dir.path());
    ASSERT_EQ(run.status, 0) << commands << run.out << run.err;

    const Bytes samples = read_file(dir / "tone.raw");
    const Bytes stream = read_file(dir / "tone.dm");
    const Bytes staircase = read_file(dir / "tone.staircase.raw");
    const std::size_t coded = 8 * (samples.size() / 8);
    EXPECT_EQ(run.out, "Size: " + std::to_string(samples.size()) + "\n");
    ASSERT_GE(samples.size(), 1000U);
    EXPECT_EQ(stream.size(), samples.size() / 8);
    ASSERT_EQ(staircase.size(), coded + 1);

    // A real tone, and one the level can follow: it never moves by more than
    // one unit from a sample to the next.
    const auto [low, high] =
        std::minmax_element(samples.begin(), samples.end(), [](auto a, auto b) { return as_sample(a) < as_sample(b); });
    EXPECT_GE(as_sample(*high) - as_sample(*low), 40);
    for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
        ASSERT_LE(std::abs(as_sample(samples[k + 1]) - as_sample(samples[k])), 1) << "tone too steep at " << k;
    }
    // Such a tone starting near 0 keeps every level within one unit of its
    // sample: level k + 1 is the one after sample k.
    ASSERT_LE(std::abs(as_sample(samples[0])), 1);
    for (std::size_t k = 0; k < coded; ++k) {
        ASSERT_LE(std::abs(as_sample(samples[k]) - as_sample(staircase[k + 1])), 1) << "at sample " << k;
    }

    // The WAV holds the staircase, at the tone's rate.
    EXPECT_EQ(sox_info("-c", dir, "staircase.wav"), "1\n");
    EXPECT_EQ(sox_info("-b", dir, "staircase.wav"), "8\n");
    EXPECT_EQ(sox_info("-r", dir, "staircase.wav"), sox_info("-r", dir, "tone.wav"));
    EXPECT_EQ(sox_info("-s", dir, "staircase.wav"), std::to_string(staircase.size()) + "\n");
    const RunResult decoded = run_with_programs_on_path(
        {"sox", "staircase.wav", "-t", "raw", "-e", "signed-integer", "-b", "8", "-"}, dir.path());
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_TRUE(decoded.out == std::string(staircase.begin(), staircase.end())) << "staircase.wav differs";
}

}  // namespace
