/*
 * Holds the manual pages to what the programs really do. A page is rendered with groff, one
 * section is cut into paragraphs with collapsed whitespace, and a list entry is found by the tag
 * it begins with. The programs are then run in temporary directories, in situations that provoke
 * their messages, and what they print and return is looked up in those paragraphs. Counts and
 * paths that vary from run to run are first replaced by the placeholders the pages use, so a
 * changed message or status fails here until the page follows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The name does double duty: it picks the page file and is compared with names in the tests. The
// path matters only where a program is run, so it may be empty for a program whose page alone is
// checked.
struct Program {
    std::string path;
    std::string name;
};

const std::vector<Program> programs = {{DMPACK_PATH, "DMPACK"}, {DMEXPAND_PATH, "DMEXPAND"}, {DMBEST_PATH, "DMBEST"}};

std::string page_of(const Program& program) { return std::string(MAN_DIR) + "/" + program.name + ".1"; }

// groff is looked up on PATH when the test runs, as a user's man would.
RunResult groff(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"groff"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    RunResult result = run_host_tool(command);
    // 127 is the shell's status for a command that is not found. The failure is not fatal, so the
    // result still goes back and the caller's own checks fail too.
    if (result.status == 127) {
        ADD_FAILURE() << "groff is not installed (Debian package groff-base): " << result.err;
    }
    return result;
}

using Paragraphs = std::vector<std::string>;

// The paragraphs of one section of a rendered page, each on one line with its
// whitespace collapsed, so that where groff breaks or pads lines is no matter.
Paragraphs section_of(const std::string& rendered, const std::string& heading) {
    Paragraphs paragraphs;
    std::string paragraph;
    // Skipping an empty paragraph lets several blank lines, or a blank line before a heading, end
    // a paragraph just once. The section therefore never holds an empty string.
    const auto finish_paragraph = [&] {
        if (!paragraph.empty()) {
            paragraphs.push_back(paragraph);
            paragraph.clear();
        }
    };
    std::istringstream lines(rendered);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        // Section text is indented, so an unindented line ends whatever section was open. Only an
        // exact match opens the wanted one: for "DIAGNOSTICS" that line sets inside, and a
        // following "EXIT STATUS" clears it.
        if (!line.empty() && line[0] != ' ') {  // a heading, or the page's header or footer
            finish_paragraph();
            inside = line == heading;
            continue;
        }
        if (!inside) {
            continue;
        }
        std::istringstream words(line);
        std::string word;
        bool blank = true;
        while (words >> word) {
            paragraph += (paragraph.empty() ? "" : " ") + word;
            blank = false;
        }
        if (blank) {
            finish_paragraph();
        }
    }
    // The rendered text may stop without a blank line or footer after the last paragraph, which
    // would otherwise be dropped.
    finish_paragraph();
    return paragraphs;
}

// The paragraph of the list entry tagged `tag`, or empty.
std::string entry(const Paragraphs& section, const std::string& tag) {
    for (const std::string& paragraph : section) {
        // The space after the tag keeps a tag from matching a longer word: "25" does not find "255
        // ...". An empty tag finds nothing, as no paragraph is empty or starts with a space.
        if (paragraph == tag || paragraph.starts_with(tag + " ")) {
            return paragraph;
        }
    }
    return "";
}

// Collects the numbers in order, repeats included, so a caller that compares with a one-element
// list demands that the text state exactly one status. The pattern has single spaces and relies on
// section_of having joined broken lines.
std::vector<int> stated_statuses(const std::string& text) {
    static const std::regex statement("[Ee]xit status ([0-9]+)");
    std::vector<int> statuses;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), statement); m != std::sregex_iterator(); ++m) {
        statuses.push_back(std::stoi((*m)[1]));
    }
    return statuses;
}

// The messages a run printed, in order, as a page writes them: the size
// line's count becomes N.
std::vector<std::string> messages_in(const std::string& out) {
    static const std::regex size_line("Size: [0-9]+");
    std::vector<std::string> messages;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // The whole line has to match, so "Size: 80" becomes "Size: N" while a line with anything
        // more is kept as printed. A last message without a newline still counts, as getline
        // returns it.
        messages.push_back(std::regex_match(line, size_line) ? "Size: N" : line);
    }
    return messages;
}

// Kept apart from programs because its messages are read from standard error and its situations
// are its own.
const Program quality_tool = {DM_QUALITY_PATH, "dm_quality"};

// dmenc and dmdec, where the build has them: paths unused, pages only.
std::vector<Program> sound_pages() {
#if defined(SOUND_PAGES)
    return {{"", "dmenc"}, {"", "dmdec"}};
#else
    return {};
#endif
}

TEST(ManPages, RenderWithoutWarnings) {
    std::vector<Program> pages = programs;
    pages.push_back(quality_tool);
    for (const Program& page : sound_pages()) {
        pages.push_back(page);
    }
    for (const Program& program : pages) {
        SCOPED_TRACE(page_of(program));
        // The option -ww turns on all of groff's warnings and -z drops the rendered page. Warnings
        // do not change the exit status, so the empty standard error is what proves there were
        // none.
        const RunResult result = groff({"-man", "-Tutf8", "-ww", "-z", page_of(program)});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
    }
}

Paragraphs rendered_section(const Program& program, const std::string& heading) {
    // The -P option has the terminal driver leave out escape sequences and overstriking, without
    // which headings and tags would not compare equal. The 200-character lines leave less cause to
    // hyphenate: a word split as "sam-" and "ples" would not be mended by collapsing whitespace.
    const RunResult rendered = groff({"-man", "-Tutf8", "-P-cbou", "-rLL=200n", page_of(program)});
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    return section_of(rendered.out, heading);
}

// A page's footer is where a user finds the version of the programs, and
// its SEE ALSO leads to the other three.
TEST(ManPages, FooterGivesTheProjectsVersionAndSeeAlsoNamesEveryOtherPage) {
    std::vector<Program> pages = programs;
    pages.push_back(quality_tool);
    for (const Program& program : pages) {
        SCOPED_TRACE(page_of(program));
        const RunResult rendered = groff({"-man", "-Tutf8", "-P-cbou", page_of(program)});
        const std::size_t end = rendered.out.find_last_not_of('\n');
        ASSERT_NE(end, std::string::npos);
        // With no earlier newline rfind gives npos, and adding one wraps to 0, the start of the
        // text. For "a\nfoo\n\n" end is 4 and start is 2, which cuts out "foo".
        const std::size_t start = rendered.out.rfind('\n', end) + 1;
        const std::string footer = rendered.out.substr(start, end + 1 - start);
        // The space after the version keeps 1.2 from passing where the footer says 1.20.
        EXPECT_TRUE(footer.starts_with("dmpack " DM_PROJECT_VERSION " ")) << footer;
        std::string see_also;
        for (const std::string& paragraph : rendered_section(program, "SEE ALSO")) {
            see_also += paragraph + " ";
        }
        for (const Program& other : pages) {
            if (other.name != program.name) {
                EXPECT_NE(see_also.find(other.name + "(1)"), std::string::npos) << see_also;
            }
        }
    }
}

// Each run happens in a fresh directory that holds `in`, of input_length bytes.
struct Situation {
    std::string name;
    std::vector<std::string> arguments;
    std::size_t input_length;
    // Empty means that the run has no limit.
    std::optional<std::uint64_t> address_space_limit;
    StandardOutput standard_output = StandardOutput::Captured;
    const char* except_program = nullptr;  // or none
};

// Runs each program in each situation that applies to it. The status must be listed under EXIT
// STATUS and each printed line must have an entry under DIAGNOSTICS; a run that prints nothing is
// checked for its status alone.
TEST(ManPages, StateEachMessageAsTheProgramPrintsItWithItsExitStatus) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    std::vector<Situation> situations = {
        {"success", {"in", "out"}, 8, {}},
        {"no arguments", {}, 8, {}},
        {"--help", {"--help"}, 8, {}},
        // Refused under Node, which runs the WASI programs; a file name elsewhere.
        {"argument that is not UTF-8", {"in", "out\xFF"}, 8, {}},
        {"missing input", {"missing", "out"}, 8, {}},
        {"output is the input", {"in", "in"}, 8, {}},
        {"output in a missing directory", {"in", "missing/out"}, 8, {}},
        {"input that fails to read", {"/proc/self/mem", "out"}, 8, {}},
        {"output on a full device", {"in", "/dev/full"}, 80, {}},
        // DMEXPAND writes the staircase there.
        {"output is standard output", {"in", "/dev/stdout"}, 8, {}, StandardOutput::Pipe, "DMEXPAND"},
    };
    if (address_limit_obstacle() == nullptr) {
        // The limit is below the input's own length, so the input cannot fit whatever the program
        // does with it.
        situations.push_back({"input larger than the address space", {"in", "out"}, 64 * mib, 48 * mib});
    }

    for (const Program& program : programs) {
        const Paragraphs diagnostics = rendered_section(program, "DIAGNOSTICS");
        const Paragraphs exit_status = rendered_section(program, "EXIT STATUS");
        ASSERT_FALSE(diagnostics.empty()) << page_of(program) << " has no DIAGNOSTICS";

        for (const Situation& situation : situations) {
            // The null test has to come first, since a std::string must not be compared with a
            // null pointer.
            if (situation.except_program != nullptr && program.name == situation.except_program) {
                continue;
            }
            TempDir dir;
            write_file(dir / "in", Bytes(situation.input_length, 0x03));
            RunOptions options;
            options.working_directory = dir.path();
            options.address_space_limit = situation.address_space_limit;
            options.standard_output = situation.standard_output;
            const RunResult result = run_program(program.path, situation.arguments, options);
            SCOPED_TRACE(program.name + ", " + situation.name + ": printed '" + result.out + "', status " +
                         std::to_string(result.status));
            EXPECT_NE(entry(exit_status, std::to_string(result.status)), "") << "EXIT STATUS does not list it";
            const std::vector<std::string> messages = messages_in(result.out);
            // On a full device a packer prints "Size: 80" and then "Unable to write output file!"
            // with status 255. The first line only needs an entry, while the second one's entry
            // must state 255 and no other status. After a success the size line is itself last, so
            // its entry must state 0.
            for (std::size_t i = 0; i < messages.size(); ++i) {
                const std::string described = entry(diagnostics, messages[i]);
                EXPECT_NE(described, "") << "DIAGNOSTICS has no entry for '" << messages[i] << "'";
                // The last message is the one that decides the status.
                if (!described.empty() && i + 1 == messages.size()) {
                    EXPECT_EQ(stated_statuses(described), std::vector<int>{result.status}) << described;
                }
            }
        }
    }
}

// dm_quality names the files it was given and counts what they hold; the page
// writes SAMPLES and STAIRCASE for the paths, N, L and M for the counts.
std::string as_the_page_writes_it(std::string message) {
    // The patterns take in the words around a number, so that digits elsewhere in a message stay.
    // "holds 9 levels, but the 16 samples" becomes "holds L levels, but the N samples"; a message
    // that fits no pattern comes back unchanged.
    static const std::vector<std::pair<std::regex, std::string>> counts = {
        {std::regex("holds [0-9]+ samples"), "holds N samples"},
        {std::regex("holds [0-9]+ levels, but the [0-9]+ samples"), "holds L levels, but the N samples"},
        {std::regex("a staircase of [0-9]+ \\("), "a staircase of M ("},
    };
    for (const auto& [count, placeholder] : counts) {
        message = std::regex_replace(message, count, placeholder);
    }
    return message;
}

struct QualityToolSituation {
    std::string name;
    std::vector<std::string> arguments;
    std::size_t sample_count;  // SAMPLES holds these, STAIRCASE their staircase
    // Null leaves standard output as RunOptions sets it up.
    const char* standard_output_file = nullptr;
};

// In contrast to the converters, these situations all have to end in status 1, a full device
// included, with the message on standard error.
TEST(ManPages, QualityToolPageStatesEachMessageAsTheToolPrintsIt) {
    if (programs_under_wasi()) {
        GTEST_SKIP() << "dm_quality is built natively only; the native suite checks its page";
    }
    const std::vector<QualityToolSituation> situations = {
        {"no arguments", {}, 8},
        {"missing sample file", {"missing/SAMPLES", "STAIRCASE"}, 8},
        {"missing staircase", {"SAMPLES", "missing/STAIRCASE"}, 8},
        {"sample file a directory", {"dir/SAMPLES", "STAIRCASE"}, 8},
        {"staircase a directory", {"SAMPLES", "dir/STAIRCASE"}, 8},
        {"sample file that fails to read", {"mem/SAMPLES", "STAIRCASE"}, 8},
        {"empty sample file", {"SAMPLES", "STAIRCASE"}, 0},
        {"fewer than 8 samples", {"SAMPLES", "STAIRCASE"}, 5},
        {"staircase of other samples", {"SAMPLES", "short/STAIRCASE"}, 16},
        {"report to a full device", {"SAMPLES", "STAIRCASE"}, 8, "/dev/full"},
        {"help to a full device", {"--help"}, 8, "/dev/full"},
        {"version to a full device", {"--version"}, 8, "/dev/full"},
    };
    const Paragraphs diagnostics = rendered_section(quality_tool, "DIAGNOSTICS");
    const Paragraphs exit_status = rendered_section(quality_tool, "EXIT STATUS");
    ASSERT_FALSE(diagnostics.empty()) << page_of(quality_tool) << " has no DIAGNOSTICS";
    std::string described;
    for (const std::string& paragraph : diagnostics) {
        // The newline keeps a match from running over from one paragraph into the next.
        described += paragraph + "\n";
    }
    for (const QualityToolSituation& situation : situations) {
        TempDir dir;
        write_file(dir / "SAMPLES", Bytes(situation.sample_count, 0x00));
        // One starting level and eight for each whole group of 8 samples: 16 samples give 17
        // bytes, 8 give 9, and 5 give 1, as the division drops the rest.
        write_file(dir / "STAIRCASE", Bytes(8 * (situation.sample_count / 8) + 1, 0x00));
        // Each name is the last part of its path, as the page writes it.
        std::filesystem::create_directories(dir / "dir/SAMPLES");
        std::filesystem::create_directories(dir / "dir/STAIRCASE");
        std::filesystem::create_directory(dir / "short");
        // Nine levels are the staircase of 8 samples, so they disagree with the 16 samples of the
        // situation that names this file, which call for 17.
        write_file(dir / "short/STAIRCASE", Bytes(9, 0x00));
        std::filesystem::create_directory(dir / "mem");
        // Opening a process's own memory succeeds but reading it from address 0 fails, and the
        // link gives that file the name the page uses.
        std::filesystem::create_symlink("/proc/self/mem", dir / "mem/SAMPLES");
        RunOptions options;
        options.working_directory = dir.path();
        if (situation.standard_output_file != nullptr) {
            options.standard_output = StandardOutput::File;
            options.standard_output_file = situation.standard_output_file;
        }
        const RunResult result = run_program(quality_tool.path, situation.arguments, options);
        SCOPED_TRACE(situation.name + ": printed '" + result.err + "', status " + std::to_string(result.status));
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(entry(exit_status, "1"), "") << "EXIT STATUS does not list it";
        std::string message = result.err;
        // Stops the test before pop_back could be called on an empty string.
        ASSERT_TRUE(message.ends_with("\n"));
        message.pop_back();
        for (const char* directory : {"missing/", "dir/", "mem/", "short/"}) {
            // The opening quote ties the match to the start of a quoted path: 'missing/SAMPLES'
            // becomes 'SAMPLES', and the same words elsewhere stay.
            message = std::regex_replace(message, std::regex(std::string("'") + directory), "'");
        }
        // The added space demands that the message end where the page's wording ends and that more
        // text follow it in the same paragraph. A message that is only the beginning of a longer
        // word on the page is not accepted.
        EXPECT_NE(described.find(as_the_page_writes_it(message) + " "), std::string::npos)
            << "DIAGNOSTICS has no entry for '" << message << "'";
    }
}

}  // namespace
