#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#if defined(DMENC_PATH)
    write_program_launcher(programs / "dmenc", DMENC_PATH);
    write_program_launcher(programs / "dmdec", DMDEC_PATH);
#endif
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

// The levels of an 8-bit WAV file, as the signed bytes of a sample file. (sox
// --i expands no wildcard characters; sox does, but for --no-glob.)
Bytes wav_levels(const TempDir& dir, const std::string& file) {
    const RunResult decoded = run_with_programs_on_path(
        {"sox", "--no-glob", file, "-t", "raw", "-e", "signed-integer", "-b", "8", "-"}, dir.path());
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    return {decoded.out.begin(), decoded.out.end()};
}

// The README's road by hand, run on names that sox would expand but for
// --no-glob, beside the file that the expansion would pick instead.
TEST(AudioExample, ToneComesBackAsAStaircaseThatFollowsIt) {
    TempDir dir;
    const RunResult sox = run_with_programs_on_path({"sox", "--version"}, dir.path());
    ASSERT_EQ(sox.status, 0) << "sox is not installed (Debian package sox): " << sox.err;
    const std::string readme_commands = fenced_commands(README_PATH, audio_heading, 2);
    ASSERT_TRUE(readme_commands.starts_with("sox -n ")) << "README.md, '" << audio_heading << "':\n" << readme_commands;
    // Quoted, so that the shell passes them on as they are.
    const std::string commands =
        std::regex_replace(readme_commands, std::regex("tone\\.[a-z.]+|staircase\\.wav"), "'take[1].$&'");
    const RunResult decoy = run_with_programs_on_path(
        {"sox", "-n", "-r", "8000", "-c", "1", "take1.tone.wav", "synth", "1", "sine", "3000"}, dir.path());
    ASSERT_EQ(decoy.status, 0) << decoy.err;

    const RunResult run = run_with_programs_on_path({"sh", "-e", "-c", commands}, dir.path());
    ASSERT_EQ(run.status, 0) << commands << run.out << run.err;

    const Bytes samples = read_file(dir / "take[1].tone.raw");
    const Bytes stream = read_file(dir / "take[1].tone.dm");
    const Bytes staircase = read_file(dir / "take[1].tone.staircase.raw");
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
    const std::string wav = "take[1].staircase.wav";
    EXPECT_EQ(sox_info("-c", dir, wav), "1\n");
    EXPECT_EQ(sox_info("-b", dir, wav), "8\n");
    EXPECT_EQ(sox_info("-r", dir, wav), sox_info("-r", dir, "take[1].tone.wav"));
    EXPECT_EQ(sox_info("-s", dir, wav), std::to_string(staircase.size()) + "\n");
    EXPECT_TRUE(wav_levels(dir, wav) == Bytes(staircase.begin(), staircase.end())) << wav << " differs";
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

// dmenc and dmdec are built natively on Linux only; elsewhere the README's
// and the guide's lines of them have nothing to run.
class Dmenc : public ::testing::Test {
protected:
    void SetUp() override {
#if !defined(DMENC_PATH)
        GTEST_SKIP() << "this build has no dmenc and dmdec";
#endif
    }
};

// What dmenc prints of a file on standard error.
struct EncodeReport {
    std::string name;
    int rate = 0;
    long samples = 0;
    std::string gain;  // "none" or a number of dB
    double snr = 0;
};

std::vector<EncodeReport> parse_encode_reports(const std::string& text) {
    static const std::regex line(
        "'([^']*)': ([0-9]+) Hz, ([0-9]+) samples, gain (none|-?[0-9.]+ dB), SNR (-?[0-9.]+) dB, overload [0-9.]+ %, "
        "largest gap [0-9.]+\n");
    std::vector<EncodeReport> reports;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), line); match != std::sregex_iterator(); ++match) {
        reports.push_back(
            {(*match)[1], std::stoi((*match)[2]), std::stol((*match)[3]), (*match)[4], std::stod((*match)[5])});
    }
    return reports;
}

double gain_db(const std::string& gain) { return gain == "none" ? 0 : std::stod(gain); }

// dmenc's lines for the files a page shows them for: the same files, rates
// and samples, the same gains and SNRs but for the last bits of float
// arithmetic, which may differ on another system.
void expect_reports_as_shown(const std::string& printed, const std::string& shown) {
    const std::vector<EncodeReport> reports = parse_encode_reports(printed);
    const std::vector<EncodeReport> expected = parse_encode_reports(shown);
    ASSERT_FALSE(expected.empty()) << shown;
    ASSERT_EQ(reports.size(), expected.size()) << printed;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].name, expected[i].name);
        EXPECT_EQ(reports[i].rate, expected[i].rate);
        EXPECT_EQ(reports[i].samples, expected[i].samples);
        EXPECT_EQ(reports[i].gain == "none", expected[i].gain == "none") << reports[i].gain;
        EXPECT_NEAR(gain_db(reports[i].gain), gain_db(expected[i].gain), 0.5);
        EXPECT_NEAR(reports[i].snr, expected[i].snr, 0.1);
    }
}

// `dir` as a checkout after a build: the shipped sentence, and dmenc and
// dmdec where a build puts them.
void lay_out_checkout(const TempDir& dir) {
    std::filesystem::create_directories(dir / "tests/data");
    write_file(dir / "tests/data/sentence.wav", read_file(SENTENCE_PATH));
#if defined(DMENC_PATH)
    std::filesystem::create_directories(dir / "build/sound_files");
    write_program_launcher(dir / "build/sound_files/dmenc", DMENC_PATH);
    write_program_launcher(dir / "build/sound_files/dmdec", DMDEC_PATH);
#endif
}

// The README's two lines, from the root of a checkout, print what the
// README shows and leave a WAV file of the stream's staircase at the rate.
TEST_F(Dmenc, ReadmeLinesTurnTheSentenceIntoAStreamAndBack) {
    const std::string commands = fenced_commands(README_PATH, audio_heading);
    ASSERT_TRUE(commands.starts_with("dmenc ")) << "README.md, '" << audio_heading << "':\n" << commands;
    TempDir dir;
    lay_out_checkout(dir);
    const RunResult run = run_with_programs_on_path({"sh", "-e", "-c", commands}, dir.path());
    ASSERT_EQ(run.status, 0) << commands << run.out << run.err;
    EXPECT_EQ(run.out, "");
    expect_reports_as_shown(run.err, fenced_commands(README_PATH, audio_heading, 1));

    const Bytes stream = read_file(dir / "sentence.dm");
    const std::vector<EncodeReport> reports = parse_encode_reports(run.err);
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(static_cast<long>(stream.size()), reports[0].samples / 8);
    const RunResult expanded = run_program(DMEXPAND_PATH, {dir / "sentence.dm", dir / "staircase.raw"});
    ASSERT_EQ(expanded.status, 0) << expanded.out;
    EXPECT_EQ(sox_info("-r", dir, "sentence.staircase.wav"), "22050\n");
    EXPECT_TRUE(wav_levels(dir, "sentence.staircase.wav") == read_file(dir / "staircase.raw"));
}

// The guide's example, from the root of a checkout, prints what the guide
// shows under it.
TEST_F(Dmenc, GuideExamplePrintsWhatTheGuideShows) {
    const std::string heading = "## The gain search";
    const std::string commands = fenced_commands(GUIDE_PATH, heading);
    ASSERT_TRUE(commands.starts_with("build/sound_files/dmenc ")) << commands;
    TempDir dir;
    lay_out_checkout(dir);
    const RunResult run = run_with_programs_on_path({"sh", "-e", "-c", commands}, dir.path());
    ASSERT_EQ(run.status, 0) << commands << run.out << run.err;
    expect_reports_as_shown(run.err, fenced_commands(GUIDE_PATH, heading, 1));
}

// What the guide says of the search, on the shipped sentence: with either
// encoder it beats no gain by at least 0.5 dB, and the gain of the guide's
// table for speech by no more than the search's own 0.1 dB of slack.
TEST_F(Dmenc, SearchBeatsNoGainAndTheTableOnTheSentence) {
    const std::vector<std::string> rates = table_row(GUIDE_PATH, "rate (Hz)");
    const std::vector<std::string> gains = table_row(GUIDE_PATH, "speech, gain (dB)");
    ASSERT_EQ(gains.size(), rates.size());
    for (const std::string encoder : {"pack", "recording"}) {
        for (const std::size_t i : {std::size_t{0}, std::size_t{3}}) {
            SCOPED_TRACE(encoder + " at " + rates[i] + " Hz");
            TempDir dir;
            write_file(dir / "speech.wav", read_file(SENTENCE_PATH));
            std::string commands;
            for (const std::string gain : {"auto", "none", gains[i].c_str()}) {
                commands += "dmenc -f -r " + rates[i];
                commands += " --encoder=" + encoder;
                commands += " --gain=" + gain + " speech.wav\n";
            }
            const RunResult run = run_with_programs_on_path({"sh", "-e", "-c", commands}, dir.path());
            ASSERT_EQ(run.status, 0) << commands << run.err;
            const std::vector<EncodeReport> reports = parse_encode_reports(run.err);
            ASSERT_EQ(reports.size(), 3U) << run.err;
            EXPECT_NE(reports[0].gain, "none");
            EXPECT_GE(reports[0].snr, reports[1].snr + 0.5) << "found gain " << reports[0].gain;
            EXPECT_GE(reports[0].snr, reports[2].snr - 0.1) << "found gain " << reports[0].gain;
        }
    }
}

}  // namespace
