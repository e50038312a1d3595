#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string audio_heading = "## From audio and back";

// The first fenced block under a heading of a page, so that the test runs
// what a reader copies.
std::string fenced_commands(const std::string& page_path, const std::string& heading) {
    std::ifstream page(page_path);
    std::string line;
    while (std::getline(page, line) && line != heading) {
    }
    while (std::getline(page, line) && !line.starts_with("```")) {
        if (line.starts_with("## ")) {
            return "";
        }
    }
    std::string commands;
    while (std::getline(page, line) && !line.starts_with("```")) {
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
    const std::string commands = fenced_commands(README_PATH, audio_heading);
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

// The SNR that dm_quality prints for a sample file and its staircase.
double snr_db(const TempDir& dir, const std::string& samples, const std::string& staircase) {
    const RunResult report = run_program(DM_QUALITY_PATH, {dir / samples, dir / staircase});
    EXPECT_EQ(report.status, 0) << report.err;
    const std::size_t start = report.out.find("SNR: ");
    EXPECT_NE(start, std::string::npos) << report.out;
    return start == std::string::npos ? 0 : std::stod(report.out.substr(start + 5));
}

// The cells after the first of the table row that starts with a cell.
std::vector<std::string> table_row(const std::string& page_path, const std::string& first_cell) {
    std::ifstream page(page_path);
    std::string line;
    while (std::getline(page, line)) {
        if (line.starts_with("| " + first_cell + " |")) {
            std::vector<std::string> cells;
            std::istringstream row(line.substr(first_cell.size() + 4));
            std::string cell;
            while (std::getline(row, cell, '|')) {
                cells.push_back(cell.substr(1, cell.size() - 2));
            }
            return cells;
        }
    }
    return {};
}

// The guide's recipe for speech, run as it stands but for its first line,
// which takes each rate and the gain of the guide's table for it, beats the
// README's untreated line on the sentence the repo ships by the margins the
// guide gives.
TEST(AudioGuide, SpeechRecipeBeatsTheUntreatedConversionOnTheShippedSentence) {
    const std::string recipe_heading = "## The recipe";
    const std::string recipe = fenced_commands(GUIDE_PATH, recipe_heading);
    ASSERT_TRUE(recipe.starts_with("rate=22050 gain=-18\n")) << "docs/audio_guide.md, '" << recipe_heading << "':\n"
                                                             << recipe;
    const std::vector<std::string> rates = table_row(GUIDE_PATH, "rate (Hz)");
    const std::vector<std::string> gains = table_row(GUIDE_PATH, "speech, gain (dB)");
    ASSERT_EQ(rates, (std::vector<std::string>{"8000", "11025", "22050", "44100"}));
    ASSERT_EQ(gains.size(), rates.size());
    const std::vector<double> margins = {0.5, 1, 2, 3};
    // The README's line, at the same rate.
    const std::string untreated_commands =
        "sox -D speech.wav -t raw -e signed-integer -b 8 -c 1 -r \"$rate\" untreated.raw rate \"$rate\"\n"
        "DMPACK untreated.raw untreated.dm\nDMEXPAND untreated.dm untreated.staircase.raw\n";
    for (std::size_t i = 0; i < rates.size(); ++i) {
        SCOPED_TRACE("at " + rates[i] + " Hz, gain " + gains[i] + " dB");
        TempDir dir;
        write_file(dir / "speech.wav", read_file(SENTENCE_PATH));
        std::string commands = "rate=" + rates[i];
        commands += " gain=" + gains[i];
        commands += recipe.substr(recipe.find('\n'));
        commands += untreated_commands;
        const RunResult run = run_with_programs_on_path({"sh", "-e", "-c", commands}, dir.path());
        ASSERT_EQ(run.status, 0) << commands << run.out << run.err;
        EXPECT_EQ(sox_info("-r", dir, "speech.staircase.wav"), rates[i] + "\n");

        const double untreated = snr_db(dir, "untreated.raw", "untreated.staircase.raw");
        const double treated = snr_db(dir, "speech.raw", "speech.staircase.raw");
        EXPECT_GE(treated - untreated, margins[i]) << "untreated " << untreated << " dB, recipe " << treated << " dB";
    }
}

}  // namespace
