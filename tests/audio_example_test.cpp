#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string audio_heading = "## From audio and back";

// The first fenced block under a heading of a page (or the one `skipped`
// blocks further on), so that the test runs what a reader copies.
std::string fenced_commands(const std::string& page_path, const std::string& heading, int skipped = 0) {
    std::ifstream page(page_path);
    std::string line;
    while (std::getline(page, line) && line != heading) {
    }
    std::string commands;
    for (int block = 0; block <= skipped; ++block) {
        while (std::getline(page, line) && !line.starts_with("```")) {
            if (line.starts_with("## ")) {
                return "";
            }
        }
        commands.clear();
        while (std::getline(page, line) && !line.starts_with("```")) {
            commands += line + "\n";
        }
    }
    return commands;
}

// sox and sh are found on PATH; the built programs come first on it, as the
// installed ones would be for a reader.
RunResult run_with_programs_on_path(const std::vector<std::string>& command, const std::string& directory) {
    const TempDir programs;
    write_program_launcher(programs / "DMPACK", DMPACK_PATH);
    write_program_launcher(programs / "DMBEST", DMBEST_PATH);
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
// guide gives; the same recipe with DMBEST in place of DMPACK beats it again.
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
    const std::vector<double> best_margins = {0.5, 0.5, 1.5, 2};
    // The README's line, at the same rate.
    const std::string untreated_commands =
        "sox -D speech.wav -t raw -e signed-integer -b 8 -c 1 -r \"$rate\" untreated.raw rate \"$rate\"\n"
        "DMPACK untreated.raw untreated.dm\nDMEXPAND untreated.dm untreated.staircase.raw\n";
    // The recipe with DMBEST, from the same sample file: best.dm, best.raw, best.wav.
    std::string best_recipe = recipe.substr(recipe.find('\n'));
    best_recipe = std::regex_replace(best_recipe, std::regex("speech\\.staircase"), "best");
    best_recipe = std::regex_replace(best_recipe, std::regex("speech\\.dm"), "best.dm");
    best_recipe = std::regex_replace(best_recipe, std::regex("DMPACK"), "DMBEST");
    for (std::size_t i = 0; i < rates.size(); ++i) {
        SCOPED_TRACE("at " + rates[i] + " Hz, gain " + gains[i] + " dB");
        TempDir dir;
        write_file(dir / "speech.wav", read_file(SENTENCE_PATH));
        std::string commands = "rate=" + rates[i];
        commands += " gain=" + gains[i];
        commands += recipe.substr(recipe.find('\n'));
        commands += untreated_commands;
        commands += best_recipe;
        const RunResult run = run_with_programs_on_path({"sh", "-e", "-c", commands}, dir.path());
        ASSERT_EQ(run.status, 0) << commands << run.out << run.err;
        EXPECT_EQ(sox_info("-r", dir, "speech.staircase.wav"), rates[i] + "\n");
        EXPECT_EQ(sox_info("-r", dir, "best.wav"), rates[i] + "\n");

        const double untreated = snr_db(dir, "untreated.raw", "untreated.staircase.raw");
        const double treated = snr_db(dir, "speech.raw", "speech.staircase.raw");
        const double best = snr_db(dir, "speech.raw", "best.raw");
        EXPECT_GE(treated - untreated, margins[i]) << "untreated " << untreated << " dB, recipe " << treated << " dB";
        EXPECT_GE(best - treated, best_margins[i]) << "DMPACK " << treated << " dB, DMBEST " << best << " dB";
    }
}

// The gain search is a shell script that starts mktemp, xargs, sed and awk,
// and 44 tries of three programs: under valgrind, which would run each of
// them, it takes minutes and reports the system tools' own leaks; under an
// emulator its tries test the script again, not the programs. The programs
// are checked there by the other tests.
class GainSearch : public ::testing::Test {
protected:
    void SetUp() override {
        const char* valgrind = std::getenv("DM_UNDER_VALGRIND");
        if (valgrind != nullptr && *valgrind != '\0') {
            GTEST_SKIP() << "valgrind would run every tool of the search's shell script";
        }
        if (programs_emulated()) {
            GTEST_SKIP() << "under an emulator the search's tries test the script, which the native build tests";
        }
    }
};

// Lays out `dir` as a checkout after a build: the tools of the source tree
// and, in build/, the programs of this build where a build puts them.
void lay_out_checkout(const TempDir& dir) {
    std::filesystem::create_directory_symlink(std::filesystem::path(GAIN_SEARCH_PATH).parent_path(), dir / "tools");
    for (const auto& [folder, program] : std::vector<std::pair<std::string, std::string>>{
             {"encoder/DMPACK", DMPACK_PATH},
             {"best_encoder/DMBEST", DMBEST_PATH},
             {"decoder/DMEXPAND", DMEXPAND_PATH},
             {"tools/dm_quality", DM_QUALITY_PATH}}) {
        std::filesystem::create_directories(std::filesystem::path(dir / "build/" + folder).parent_path());
        write_program_launcher(dir / "build/" + folder, program);
    }
}

// A run of the gain search from the root of such a checkout, four tries at a time.
RunResult run_gain_search(const TempDir& dir, const std::vector<std::string>& arguments) {
    lay_out_checkout(dir);
    std::vector<std::string> command = {"bash", "tools/dm_gain_search.sh", "-j", "4"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_with_programs_on_path(command, dir.path());
}

struct SearchReport {
    std::string gain;  // "none" or a number of dB
    double snr = 0;
    double untreated_snr = 0;
};

SearchReport parse_search_report(const std::string& out) {
    static const std::regex report(
        "Gain: (none|-?[0-9]+) ?(?:dB)?\nSNR: (-?[0-9.]+|inf) dB\nUntreated SNR: (-?[0-9.]+|inf) dB\n");
    std::smatch match;
    if (!std::regex_match(out, match, report)) {
        ADD_FAILURE() << "not a report of the gain search:\n" << out;
        return {};
    }
    const auto value = [](const std::string& text) { return text == "inf" ? std::numeric_limits<double>::infinity() : std::stod(text); };
    return {match[1], value(match[2]), value(match[3])};
}

// The guide's example, run from the root of a checkout, prints what the
// guide shows and leaves a playable staircase at the rate asked.
TEST_F(GainSearch, GuideExamplePrintsWhatTheGuideShows) {
    const std::string heading = "## The gain search";
    const std::string commands = fenced_commands(GUIDE_PATH, heading);
    ASSERT_TRUE(commands.starts_with("tools/dm_gain_search.sh ")) << commands;
    // The second block under the heading is what the first prints.
    const std::string printed = fenced_commands(GUIDE_PATH, heading, 1);
    TempDir dir;
    lay_out_checkout(dir);
    std::filesystem::create_directories(dir / "tests/data");
    write_file(dir / "tests/data/sentence.wav", read_file(SENTENCE_PATH));
    const RunResult run = run_with_programs_on_path({"sh", "-e", "-c", commands}, dir.path());
    ASSERT_EQ(run.status, 0) << commands << run.out << run.err;
    EXPECT_EQ(run.out, printed);
    EXPECT_EQ(sox_info("-r", dir, "sentence.staircase.wav"), "22050\n");
    EXPECT_EQ(read_file(dir / "sentence.dm").size(), read_file(dir / "sentence.raw").size() / 8);
}

// On the shipped sentence the search finds a gain that does better than
// none and than the guide's table, with either encoder; the files it writes
// are those that the guide's recipe writes with that gain, and the SNR it
// tells is dm_quality's.
TEST_F(GainSearch, FindsAGainThatBeatsNoGainAndTheTableAndThatTheRecipeReproduces) {
    const std::string recipe = fenced_commands(GUIDE_PATH, "## The recipe");
    const std::vector<std::string> rates = table_row(GUIDE_PATH, "rate (Hz)");
    const std::vector<std::string> gains = table_row(GUIDE_PATH, "speech, gain (dB)");
    ASSERT_EQ(gains.size(), rates.size());
    for (const std::string encoder : {"DMPACK", "DMBEST"}) {
        for (const std::size_t i : {std::size_t{0}, std::size_t{3}}) {
            SCOPED_TRACE(encoder + " at " + rates[i] + " Hz");
            TempDir dir;
            write_file(dir / "speech.wav", read_file(SENTENCE_PATH));
            const RunResult search = run_gain_search(dir, {encoder, "speech.wav", rates[i], "chosen.raw", "chosen.dm"});
            ASSERT_EQ(search.status, 0) << search.out << search.err;
            EXPECT_EQ(search.err, "");
            const SearchReport found = parse_search_report(search.out);
            ASSERT_NE(found.gain, "none");

            // The guide's recipe with the gain found, and with the table's,
            // each as its own run; then the untreated line.
            std::string commands;
            const std::vector<std::pair<std::string, std::string>> runs = {{"found", found.gain}, {"table", gains[i]}};
            for (const auto& [name, gain] : runs) {
                std::string run = "rate=" + rates[i] + " gain=" + gain + recipe.substr(recipe.find('\n'));
                run = std::regex_replace(run, std::regex("DMPACK"), encoder);
                commands += std::regex_replace(run, std::regex("speech\\.(raw|dm|staircase)"), name + ".$1");
            }
            commands += "sox -D speech.wav -t raw -e signed-integer -b 8 -c 1 -r " + rates[i] + " none.raw rate " +
                        rates[i] + "\n" + encoder + " none.raw none.dm\nDMEXPAND none.dm none.staircase.raw\n";
            commands += "DMEXPAND chosen.dm chosen.staircase.raw\n";
            const RunResult run = run_with_programs_on_path({"sh", "-e", "-c", commands}, dir.path());
            ASSERT_EQ(run.status, 0) << commands << run.out << run.err;

            EXPECT_TRUE(read_file(dir / "chosen.raw") == read_file(dir / "found.raw"));
            EXPECT_TRUE(read_file(dir / "chosen.dm") == read_file(dir / "found.dm"));
            EXPECT_NEAR(found.snr, snr_db(dir, "chosen.raw", "chosen.staircase.raw"), 0.005);
            const double untreated = snr_db(dir, "none.raw", "none.staircase.raw");
            EXPECT_NEAR(found.untreated_snr, untreated, 0.005);
            EXPECT_GE(found.snr, untreated + 0.5) << "found gain " << found.gain;
            EXPECT_GE(found.snr, snr_db(dir, "table.raw", "table.staircase.raw")) << "found gain " << found.gain;
        }
    }
}

// A triangle wave that rises and falls one unit a sample, starting at 1,
// is followed exactly by either encoder: no gain is the best there is, and
// of gains that do as well the search keeps none.
TEST_F(GainSearch, KeepsNoGainWhenNoGainDoesBest) {
    Bytes triangle;
    for (int k = 0; k < 4000; ++k) {
        const int phase = (k + 1) % 80;
        const int level = phase <= 20 ? phase : phase <= 60 ? 40 - phase : phase - 80;
        triangle.push_back(static_cast<std::uint8_t>(level));
    }
    for (const std::string encoder : {"DMPACK", "DMBEST"}) {
        SCOPED_TRACE(encoder);
        TempDir dir;
        write_file(dir / "triangle.raw", triangle);
        const RunResult wav = run_with_programs_on_path(
            {"sox", "-t", "raw", "-r", "8000", "-e", "signed-integer", "-b", "8", "-c", "1", "triangle.raw", "triangle.wav"},
            dir.path());
        ASSERT_EQ(wav.status, 0) << wav.err;
        const RunResult search = run_gain_search(dir, {encoder, "triangle.wav", "8000", "chosen.raw", "chosen.dm"});
        ASSERT_EQ(search.status, 0) << search.err;
        EXPECT_EQ(search.out, "Gain: none\nSNR: inf dB\nUntreated SNR: inf dB\n");
        EXPECT_TRUE(read_file(dir / "chosen.raw") == triangle);
        EXPECT_EQ(read_file(dir / "chosen.dm").size(), triangle.size() / 8);
    }
}

struct RefusedSearch {
    const char* what;
    std::vector<std::string> arguments;
    const char* message;  // how standard error starts
};

// Each refusal says why on standard error, fails, writes neither output and
// leaves the recording as it was.
TEST_F(GainSearch, BadInputGetsAMessageAndAFailureStatusAndWritesNothing) {
    const std::string usage =
        "Usage: tools/dm_gain_search.sh [-b BUILD_DIR] [-j JOBS] DMPACK|DMBEST <recording> <rate> <sample file> <stream "
        "file>\n";
    const std::vector<RefusedSearch> cases = {
        {"no arguments", {}, usage.c_str()},
        {"four arguments", {"DMPACK", "speech.wav", "8000", "chosen.raw"}, usage.c_str()},
        {"an encoder of another name", {"DMFAST", "speech.wav", "8000", "chosen.raw", "chosen.dm"},
         "The encoder must be DMPACK or DMBEST, not 'DMFAST'.\n"},
        {"a recording that is not there", {"DMPACK", "missing.wav", "8000", "chosen.raw", "chosen.dm"},
         "Unable to open the recording 'missing.wav'.\n"},
        {"a recording that sox cannot read", {"DMBEST", "notes.wav", "8000", "chosen.raw", "chosen.dm"},
         "sox cannot make the recording 'notes.wav' into samples at 8000 Hz: "},
        {"a recording too short for a step code at the rate", {"DMPACK", "speech.wav", "2", "chosen.raw", "chosen.dm"},
         "The recording 'speech.wav' gives "},
        {"a rate that is not a number", {"DMPACK", "speech.wav", "8k", "chosen.raw", "chosen.dm"},
         "The rate must be a whole number of samples per second above 0, not '8k'.\n"},
        {"a rate of 0", {"DMPACK", "speech.wav", "0", "chosen.raw", "chosen.dm"},
         "The rate must be a whole number of samples per second above 0, not '0'.\n"},
        {"a sample file over the recording", {"DMPACK", "speech.wav", "8000", "speech.wav", "chosen.dm"},
         "The output 'speech.wav' is the recording.\n"},
        {"a stream over the recording, by another name", {"DMPACK", "speech.wav", "8000", "chosen.raw", "./speech.wav"},
         "The output './speech.wav' is the recording.\n"},
        {"both outputs one file", {"DMPACK", "speech.wav", "8000", "chosen.raw", "chosen.raw"},
         "The sample file and the stream are the same file.\n"},
        {"a stream that is a folder", {"DMPACK", "speech.wav", "8000", "chosen.raw", "."},
         "The output '.' is a folder.\n"},
        {"a stream in a folder that is not there", {"DMPACK", "speech.wav", "8000", "chosen.raw", "missing/chosen.dm"},
         "The folder of the output 'missing/chosen.dm' does not exist.\n"},
    };
    for (const RefusedSearch& refused : cases) {
        SCOPED_TRACE(refused.what);
        TempDir dir;
        const Bytes speech = read_file(SENTENCE_PATH);
        write_file(dir / "speech.wav", speech);
        write_file(dir / "notes.wav", {'n', 'o', 't', 'e', 's', '\n'});
        const RunResult search = run_gain_search(dir, refused.arguments);
        EXPECT_EQ(search.status, 1);
        EXPECT_EQ(search.out, "");
        EXPECT_TRUE(search.err.starts_with(refused.message)) << search.err;
        EXPECT_TRUE(read_file(dir / "speech.wav") == speech);
        EXPECT_FALSE(file_exists(dir / "chosen.raw"));
        EXPECT_FALSE(file_exists(dir / "chosen.dm"));
    }
}

}  // namespace
