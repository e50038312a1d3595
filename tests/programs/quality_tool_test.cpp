/*
 * Runs the dm_quality program as a separate process and compares its exit status, standard output
 * and standard error with exact expected text. Each test walks a table: a row gets its own
 * TempDir, any input files are written there, and run_in starts the program with that folder as
 * its working directory. Bare file names therefore work as arguments and come back unchanged in
 * messages. Good input must give status 0 and an empty standard error, bad input status 1 and an
 * empty standard output. Expected text is written with \n and goes through text_lines before it is
 * compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "program_runner.h"
#include "test_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string dm_quality = DM_QUALITY_PATH;

// Lines as the tool prints them in text mode on this system.
std::string text_lines(const std::string& lines) {
    std::string text;
    for (const char c : lines) {
        // Only the newline is replaced, by whatever line_end() gives for this system; the other
        // characters are copied one at a time. The tables can so be written once with \n.
        text += c == '\n' ? std::string(line_end()) : std::string(1, c);
    }
    return text;
}

RunResult run_in(const TempDir& dir, const std::vector<std::string>& arguments) {
    RunOptions options;
    // The arguments and the expected messages name files without a folder, which holds only while
    // the program runs inside the test's own folder.
    options.working_directory = dir.path();
    return run_program(dm_quality, arguments, options);
}

// One row: two files as hex text and the whole report they must give. Both files hold signed
// bytes, so 9C is -100 and FF is -1.
struct Report {
    const char* what;
    const char* samples;
    // A gap of 1 does not count as overload, a gap of 2 does: the silent row has gaps of 1 and 0
    // and prints 0.00 %, while the third row has one gap of 2 among 8 samples and prints 12.50 %.
    const char* staircase;
    // The SNR is ten times the decimal logarithm of signal power over gap power. For the flat 10
    // the gaps run from 9 down to 2: 8 * 100 = 800 over 81 + 64 + 49 + 36 + 25 + 16 + 9 + 4 = 284
    // gives 4.50 dB. No gap at all prints inf, and no signal -inf.
    const char* printed;
};

// Level k of the staircase is set against sample k - 1: level 0 and the
// samples past the last multiple of 8 are never compared.
const std::vector<Report> reports = {
    {"a staircase that is the samples", "01 02 03 04 05 06 07 08", "00 01 02 03 04 05 06 07 08",
     "Samples compared: 8\nSNR: inf dB\nOverload: 0.00 %\nLargest gap: 0\n"},
    {"a staircase climbing to a flat 10", "0A 0A 0A 0A 0A 0A 0A 0A", "00 01 02 03 04 05 06 07 08",
     "Samples compared: 8\nSNR: 4.50 dB\nOverload: 100.00 %\nLargest gap: 9\n"},
    {"level 0 and the last three samples left out", "01 02 03 04 03 02 01 00 64 9C 64", "7F 01 02 03 04 03 02 01 02",
     "Samples compared: 8\nSNR: 10.41 dB\nOverload: 12.50 %\nLargest gap: 2\n"},
    {"silence, which has no signal to speak of", "00 00 00 00 00 00 00 00", "00 01 00 01 00 01 00 01 00",
     "Samples compared: 8\nSNR: -inf dB\nOverload: 0.00 %\nLargest gap: 1\n"},
    {"signed bytes: -128 against levels falling from 0", "80 80 80 80 80 80 80 80", "00 FF FE FD FC FB FA F9 F8",
     "Samples compared: 8\nSNR: 0.31 dB\nOverload: 100.00 %\nLargest gap: 127\n"},
};

TEST(QualityTool, ReportsSnrOverloadAndLargestGapAndLeavesItsFilesAlone) {
    for (const Report& report : reports) {
        SCOPED_TRACE(report.what);
        TempDir dir;
        write_file(dir / "samples.raw", from_hex(report.samples));
        write_file(dir / "staircase.raw", from_hex(report.staircase));
        const RunResult result = run_in(dir, {"samples.raw", "staircase.raw"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, text_lines(report.printed));
        EXPECT_EQ(result.err, "");
        // Reading both inputs back shows that the program did not write to them.
        EXPECT_EQ(read_file(dir / "samples.raw"), from_hex(report.samples));
        EXPECT_EQ(read_file(dir / "staircase.raw"), from_hex(report.staircase));
    }
}

// Alone, each answers on standard output; beside another argument it is a
// file's name.
TEST(QualityTool, AnswersHelpAndVersionGivenAlone) {
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"--help",
         "Usage: dm_quality <sample file> <staircase file>\nPrints how closely a staircase that DMEXPAND rebuilt "
         "follows the sample file it came from: the SNR, the share of samples in slope overload and the largest "
         "gap.\n"},
        {"--version", "dm_quality (dmpack) " DM_PROJECT_VERSION "\n"},
    };
    for (const auto& [option, answer] : answers) {
        SCOPED_TRACE(option);
        TempDir dir;
        const RunResult result = run_in(dir, {option});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, text_lines(answer));
        EXPECT_EQ(result.err, "");
        // Neither option may create a file, so the fresh folder must still be empty.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// One failing command line with the complete text expected on standard error; its names refer to
// the files that the loop below creates.
struct BadInput {
    const char* what;
    std::vector<std::string> arguments;
    const char* message;
};

TEST(QualityTool, BadInputGetsAMessageOnStandardErrorAndAFailureStatus) {
    // The contents are zeros because only the lengths matter here: 8 samples call for 8 * 1 + 1 =
    // 9 levels, and 16 samples for 8 * 2 + 1 = 17.
    const std::string eight = "00 00 00 00 00 00 00 00";
    const std::string sixteen = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    const std::vector<BadInput> cases = {
        {"no arguments", {}, "Usage: dm_quality <sample file> <staircase file>\n"},
        {"three arguments",
         {"eight.raw", "nine.raw", "nine.raw"},
         "Usage: dm_quality <sample file> <staircase file>\n"},
        {"an option it does not have", {"-h"}, "Usage: dm_quality <sample file> <staircase file>\n"},
        {"--help beside a file", {"--help", "nine.raw"}, "Unable to open the sample file '--help'.\n"},
        {"--version beside a file", {"eight.raw", "--version"}, "Unable to open the staircase '--version'.\n"},
        {"a missing sample file", {"missing.raw", "nine.raw"}, "Unable to open the sample file 'missing.raw'.\n"},
        {"a missing staircase", {"eight.raw", "missing.raw"}, "Unable to open the staircase 'missing.raw'.\n"},
        {"a directory", {"folder", "nine.raw"}, "The sample file 'folder' is a directory.\n"},
        {"an empty sample file", {"empty.raw", "nine.raw"}, "The sample file 'empty.raw' is empty.\n"},
        {"an empty staircase", {"eight.raw", "empty.raw"}, "The staircase 'empty.raw' is empty.\n"},
        {"fewer than 8 samples",
         {"seven.raw", "one.raw"},
         "The sample file 'seven.raw' holds 7 samples: fewer than 8 have no step code, so there is nothing to "
         "compare.\n"},
        {"a staircase one level short",
         {"eight.raw", "eight.raw"},
         "The staircase 'eight.raw' holds 8 levels, but the 8 samples of 'eight.raw' give a staircase of 9 "
         "(8 * floor(N / 8) + 1).\n"},
        {"a staircase one level long",
         {"eight.raw", "ten.raw"},
         "The staircase 'ten.raw' holds 10 levels, but the 8 samples of 'eight.raw' give a staircase of 9 "
         "(8 * floor(N / 8) + 1).\n"},
        {"the staircase of other samples",
         {"sixteen.raw", "nine.raw"},
         "The staircase 'nine.raw' holds 9 levels, but the 16 samples of 'sixteen.raw' give a staircase of 17 "
         "(8 * floor(N / 8) + 1).\n"},
    };
    for (const BadInput& bad : cases) {
        SCOPED_TRACE(bad.what);
        TempDir dir;
        // The same set of files is made for every row, whether it uses them or not. Each name
        // tells the file's length, and missing.raw is deliberately not among them.
        write_file(dir / "empty.raw", {});
        write_file(dir / "one.raw", from_hex("00"));
        write_file(dir / "seven.raw", from_hex("00 00 00 00 00 00 00"));
        write_file(dir / "eight.raw", from_hex(eight));
        write_file(dir / "nine.raw", from_hex(eight + " 00"));
        write_file(dir / "ten.raw", from_hex(eight + " 00 00"));
        write_file(dir / "sixteen.raw", from_hex(sixteen));
        std::filesystem::create_directory(dir / "folder");
        const RunResult result = run_in(dir, bad.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, text_lines(bad.message));
    }
}

}  // namespace
