/*
 * Holds the man pages to what the programs do: groff renders a page, and its text is compared with
 * real runs. section_of cuts a section into one-line paragraphs, messages_in cuts a run's output
 * into messages as the page writes them, and entry finds the paragraph that opens with a given
 * message or status. A message and its entry must therefore agree word for word.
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
    // 127 is the usual status for a command that could not be started. The result is still
    // returned, so the caller's own check of the status fails as well.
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
    const auto finish_paragraph = [&] {
        // Blank lines in a row, or one before a heading, must not add empty paragraphs.
        if (!paragraph.empty()) {
            paragraphs.push_back(paragraph);
            paragraph.clear();
        }
    };
    std::istringstream lines(rendered);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != ' ') {  // a heading, or the page's header or footer
            finish_paragraph();
            // The whole line has to equal the heading, so the next heading or the page's footer
            // ends the section.
            inside = line == heading;
            continue;
        }
        if (!inside) {
            continue;
        }
        std::istringstream words(line);
        std::string word;
        bool blank = true;
        // Reading by words drops indents and padding: "   Size: N    The" followed by "   count"
        // becomes "Size: N The count".
        while (words >> word) {
            paragraph += (paragraph.empty() ? "" : " ") + word;
            blank = false;
        }
        if (blank) {
            finish_paragraph();
        }
    }
    // The text may end inside the section, with no unindented line to close the last paragraph.
    finish_paragraph();
    return paragraphs;
}

// The paragraph of the list entry tagged `tag`, or empty.
std::string entry(const Paragraphs& section, const std::string& tag) {
    for (const std::string& paragraph : section) {
        // The space keeps the tag "1" from matching a paragraph that starts with "12". An empty
        // tag finds nothing, since section_of's paragraphs are not empty and start with a word.
        if (paragraph == tag || paragraph.starts_with(tag + " ")) {
            return paragraph;
        }
    }
    return "";
}

// Gives the numbers in the order of the text, repeats included, so that a caller can tell an entry
// that states one status from one that states none or several.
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
        // regex_match must cover the whole line: "Size: 80" becomes "Size: N", but "Size: 80
        // bytes" would stay as it is.
        messages.push_back(std::regex_match(line, size_line) ? "Size: N" : line);
    }
    return messages;
}

TEST(ManPages, RenderWithoutWarnings) {
    for (const Program& program : programs) {
        SCOPED_TRACE(page_of(program));
        // -z suppresses the formatted page and -ww turns on all warnings, so standard error holds
        // just groff's complaints.
        const RunResult result = groff({"-man", "-Tutf8", "-ww", "-z", page_of(program)});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
    }
}

// Each run happens in a fresh directory that holds `in`, of input_length bytes.
struct Situation {
    std::string name;
    std::vector<std::string> arguments;
    std::size_t input_length;
    // Without a value the run keeps the limit it inherits.
    std::optional<std::uint64_t> address_space_limit;
    StandardOutput standard_output = StandardOutput::Captured;
    const char* except_program = nullptr;  // or none
};

TEST(ManPages, StateEachMessageAsTheProgramPrintsItWithItsExitStatus) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    // /proc/self/mem can be opened, but nothing is mapped at address 0 to be read. /dev/full can
    // be opened too, and fails on writing.
    std::vector<Situation> situations = {
        {"success", {"in", "out"}, 8, {}},
        {"no arguments", {}, 8, {}},
        {"missing input", {"missing", "out"}, 8, {}},
        {"output is the input", {"in", "in"}, 8, {}},
        {"output in a missing directory", {"in", "missing/out"}, 8, {}},
        {"input that fails to read", {"/proc/self/mem", "out"}, 8, {}},
        {"output on a full device", {"in", "/dev/full"}, 80, {}},
        // DMEXPAND writes the staircase there.
        {"output is standard output", {"in", "/dev/stdout"}, 8, {}, StandardOutput::Pipe, "DMEXPAND"},
    };
    if (address_limit_obstacle() == nullptr) {
        // 64 MiB of input cannot fit into a 48 MiB address space, whether it is read whole or
        // mapped.
        situations.push_back({"input larger than the address space", {"in", "out"}, 64 * mib, 48 * mib});
    }

    for (const Program& program : programs) {
        // The -P options keep escape sequences and overstriking out of the text, which would break
        // the comparisons. section_of joins lines with a space, so a word hyphenated at a line's
        // end would not match; lines of 200n make such breaks rarer.
        const RunResult rendered = groff({"-man", "-Tutf8", "-P-cbou", "-rLL=200n", page_of(program)});
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        const Paragraphs diagnostics = section_of(rendered.out, "DIAGNOSTICS");
        const Paragraphs exit_status = section_of(rendered.out, "EXIT STATUS");
        ASSERT_FALSE(diagnostics.empty()) << page_of(program) << " has no DIAGNOSTICS";

        for (const Situation& situation : situations) {
            if (situation.except_program != nullptr && program.name == situation.except_program) {
                continue;
            }
            // A new directory for each run, so that an "out" left by one situation cannot change
            // the next.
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
            // A run that prints nothing skips this loop and is checked by its exit status alone.
            for (std::size_t i = 0; i < messages.size(); ++i) {
                const std::string described = entry(diagnostics, messages[i]);
                EXPECT_NE(described, "") << "DIAGNOSTICS has no entry for '" << messages[i] << "'";
                // The last message is the one that decides the status.
                if (!described.empty() && i + 1 == messages.size()) {
                    // For status 1 the entry must yield exactly {1}: {} and {1, 1} both fail.
                    // Entries of earlier messages may state any status or none.
                    EXPECT_EQ(stated_statuses(described), std::vector<int>{result.status}) << described;
                }
            }
        }
    }
}

}  // namespace
