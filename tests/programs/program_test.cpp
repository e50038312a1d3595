#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "reference_model.h"
#include "test_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string dmpack = DMPACK_PATH;
const std::string dmexpand = DMEXPAND_PATH;
const std::string dmbest = DMBEST_PATH;

struct Program {
    std::string path;
    std::string name;
    bool prints_size_line;
    Bytes (*reference)(const Bytes&);
};

const std::vector<Program> programs = {
    {dmpack, "DMPACK", true, reference::pack},
    {dmexpand, "DMEXPAND", false, reference::expand},
    {dmbest, "DMBEST", true, reference::best},
};

// DMPACK and DMBEST differ only in the stream they choose: the frame treats
// them alike.
const std::vector<const Program*> packers = {&programs[0], &programs[2]};

const Bytes old_content = from_hex("DE AD BE EF DE AD BE EF DE AD BE EF DE AD BE EF DE AD");

std::string size_line(const Program& program, std::size_t length) {
    return program.prints_size_line ? "Size: " + std::to_string(length) + line_end() : "";
}

// Where a case needs a file that only Linux has.
#define SKIP_WITHOUT(file)                                                                         \
    if (!(file)) {                                                                                 \
        GTEST_SKIP() << "needs a file that only Linux has, which Windows reaches only under Wine"; \
    }

// Everything a program prints goes to standard output.
void expect_result(const RunResult& result, int status, const std::string& out) {
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "");
}

TEST(CommandLine, WrongArgumentCountPrintsUsageAndTouchesNoFile) {
    // Not even --help and --version are options: one argument is a wrong count.
    const std::vector<std::vector<std::string>> argument_lists = {
        {}, {"in"}, {"--help"}, {"--version"}, {"in", "out", "extra"}};
    for (const Program& program : programs) {
        for (const std::vector<std::string>& arguments : argument_lists) {
            TempDir dir;
            write_file(dir / "in", old_content);
            RunOptions options;
            options.working_directory = dir.path();
            const RunResult result = run_program(program.path, arguments, options);
            std::string given;
            for (const std::string& argument : arguments) {
                given += " " + argument;
            }
            SCOPED_TRACE(program.name + given);
            expect_result(result, 1, "Format is: " + program.name + " <input file> <output file>");
            EXPECT_EQ(read_file(dir / "in"), old_content);
            EXPECT_FALSE(file_exists(dir / "out"));
            EXPECT_FALSE(file_exists(dir / "extra"));
        }
    }
}

TEST(CommandLine, InputThatDoesNotOpenLeavesTheOutputPathAlone) {
    for (const Program& program : programs) {
        for (const bool output_exists : {true, false}) {
            TempDir dir;
            std::filesystem::create_directory(dir / "directory");
            if (output_exists) {
                write_file(dir / "out", old_content);
            }
            for (const std::string& input : {dir / "missing", dir / "directory", dir.path() + "/"}) {
                SCOPED_TRACE(program.name + " reading " + input);
                expect_result(run_program(program.path, {input, dir / "out"}), 1, "Unable to open input file!");
                if (output_exists) {
                    EXPECT_EQ(read_file(dir / "out"), old_content);
                } else {
                    EXPECT_FALSE(file_exists(dir / "out"));
                }
            }
        }
    }
}

TEST(CommandLine, OutputThatDoesNotOpenLeavesTheInputUnchanged) {
    for (const Program& program : programs) {
        TempDir dir;
        write_file(dir / "in", old_content);
        std::filesystem::create_directory(dir / "directory");
        for (const std::string& output : {dir / "missing/out", dir / "directory", dir / "in/out"}) {
            SCOPED_TRACE(program.name + " writing " + output);
            expect_result(run_program(program.path, {dir / "in", output}), 1, "Unable to open output file!");
            EXPECT_EQ(read_file(dir / "in"), old_content);
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir / "directory"));
    }
}

TEST(CommandLine, RefusesToWriteOverItsOwnInput) {
    for (const Program& program : programs) {
        TempDir dir;
        write_file(dir / "in", old_content);
        std::filesystem::create_directory(dir / "sub");
        std::filesystem::create_hard_link(dir / "in", dir / "hardlink");
        std::vector<std::pair<std::string, std::string>> pairs = {
            {dir / "in", dir / "in"},
            {dir / "in", dir / "sub/../in"},
            {dir / "in", dir / "hardlink"},
            {dir / "hardlink", dir / "./in"},
        };
        for (const std::string& name : other_names(dir.path(), "in")) {
            pairs.insert(pairs.end(), {{dir / "in", name}, {name, dir / "in"}});
        }
        for (const auto& [input, output] : pairs) {
            SCOPED_TRACE(testing::Message() << program.name << " " << input << " " << output);
            expect_result(run_program(program.path, {input, output}), 1, "Input and output are the same file!");
            EXPECT_EQ(read_file(dir / "in"), old_content);
        }
    }
}

struct ConversionCase {
    const Program& program;
    std::string input;
    std::string output;
};

TEST(Conversion, WorkedExamplesReplaceALongerOutputWhole) {
    const Program& pack = programs[0];
    const Program& expand = programs[1];
    const Program& best = programs[2];
    const std::vector<ConversionCase> cases = {
        {pack, "", ""},
        {pack, "00 00 00 00 00 00 00", ""},
        {pack, "00 01 02 03 04 05 06 07", "FD"},
        {pack, "05 05 05 05 05 05 05 05 05 05 05 05 05 05 05 05", "5F 55"},
        {pack, "05 05 05 05 FE FE FE FE 00", "0F"},
        {pack, "03 03 03 03 03 03 03 03", "57"},
        {expand, "", "00"},
        {expand, "0F", "00 01 02 03 04 03 02 01 00"},
        {expand, "0F F0", "00 01 02 03 04 03 02 01 00 FF FE FD FC FD FE FF 00"},
        {expand, "80", "00 FF FE FD FC FB FA F9 FA"},
        {best, "", ""},
        {best, "00 00 00 00 00 00 00", ""},
        // Both first steps miss a 0 by one: the rise is taken.
        {best, "00 00 00 00 00 00 00 00", "55"},
        {best, "00 01 02 03 04 05 06 07", "FF"},
        {best, "05 05 05 05 05 05 05 05 05 05 05 05 05 05 05 05", "BF AA"},
        {best, "05 05 05 05 FE FE FE FE 00", "07"},
        {best, "03 03 03 03 03 03 03 03", "AF"},
        // The climb towards 127 costs more than it gains before the fall to -128.
        {best, "7F 7F 7F 7F 7F 7F 7F 7F 80 80 80 80 80 80 80 80", "01 00"},
        {best, "00 01 02 03 04 05 06 07 05 05 05 05 FE FE FE FE 03 03 03 03 03 03 03 03 00", "7F 80 AF"},
    };
    for (const ConversionCase& c : cases) {
        TempDir dir;
        const Bytes input = from_hex(c.input);
        write_file(dir / "in", input);
        write_file(dir / "out", old_content);
        SCOPED_TRACE(c.program.name + " on " + c.input);
        expect_result(run_program(c.program.path, {dir / "in", dir / "out"}), 0, size_line(c.program, input.size()));
        EXPECT_EQ(to_hex(read_file(dir / "out")), c.output);
        EXPECT_EQ(read_file(dir / "in"), input);
    }
}

// Windows gives a program its arguments in the ANSI code page unless it asks
// for them as wide characters, and opens files the same way; and it gives
// them as one command line, for the program to split at its blanks.
TEST(FileNames, BeyondAsciiOrWithBlanksOpenAsInputAndOutput) {
    for (const std::string name : {"\u00e9", "\u97f3", "\u30b5\u30f3\u30d7\u30eb", " two  words"}) {
        TempDir dir;
        const Bytes samples = from_hex("00 01 02 03 04 05 06 07 05");
        write_file(dir / (name + ".raw"), samples);
        SCOPED_TRACE(name);
        expect_result(run_program(dmpack, {dir / (name + ".raw"), dir / (name + ".dm")}), 0,
                      size_line(programs[0], samples.size()));
        EXPECT_EQ(to_hex(read_file(dir / (name + ".dm"))), "FD");
        expect_result(run_program(dmexpand, {dir / (name + ".dm"), dir / (name + ".staircase")}), 0, "");
        EXPECT_EQ(read_file(dir / (name + ".staircase")), reference::staircase(samples));
        expect_result(run_program(dmpack, {dir / (name + ".raw"), dir / (name + ".raw")}), 1,
                      "Input and output are the same file!");
    }
}

// A file name on Linux is bytes, and the programs take it as given. Node,
// which runs the WASI programs, takes its command line as text and puts
// U+FFFD in place of bytes that are not UTF-8, so that the program would see
// another name, perhaps another file's: under WASI an argument that is not
// UTF-8, or holds U+FFFD, is refused before anything is opened.
TEST(FileNames, ThatAreNotUtf8AreTakenAsGivenOrRefusedUnderWasi) {
    SKIP_UNLESS_ABLE(byte_name_obstacle());
    const std::vector<std::string> names = {
        "out\xFF.dm",          // a byte that UTF-8 never has
        "\xC3(",               // a lead byte without its continuation
        "\xC0\xAF",            // an overlong '/'
        "\xED\xA0\x80",        // a surrogate
        "out\xEF\xBF\xBD.dm",  // U+FFFD itself, which cannot be told from a replaced byte
    };
    const Bytes samples = from_hex("00 01 02 03 04 05 06 07 05");
    for (const Program& program : programs) {
        for (const std::string& name : names) {
            SCOPED_TRACE(program.name + " on the name " + to_hex(Bytes(name.begin(), name.end())));
            TempDir dir;
            write_file(dir / "in", samples);
            write_file(dir / name, samples);
            write_file(dir / "out", old_content);
            const RunResult plain_name = run_program(program.path, {dir / "in", dir / "other"});
            const RunResult named_output = run_program(program.path, {dir / "in", dir / (name + ".out")});
            const RunResult named_input = run_program(program.path, {dir / name, dir / "out"});
            expect_result(plain_name, 0, size_line(program, samples.size()));
            if (refuses_names_that_are_not_utf8()) {
                expect_result(named_output, 1, "Arguments are not valid UTF-8!");
                expect_result(named_input, 1, "Arguments are not valid UTF-8!");
                EXPECT_FALSE(file_exists(dir / (name + ".out")));
                EXPECT_EQ(read_file(dir / "out"), old_content);
                std::size_t files = 0;
                for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                    (void)entry;
                    ++files;
                }
                EXPECT_EQ(files, 4U) << "a file was made under another name";
            } else {
                expect_result(named_output, 0, size_line(program, samples.size()));
                expect_result(named_input, 0, size_line(program, samples.size()));
                EXPECT_EQ(read_file(dir / (name + ".out")), program.reference(samples));
                EXPECT_EQ(read_file(dir / "out"), program.reference(samples));
            }
        }
    }
}

TEST(Conversion, SampleFileThroughBothProgramsComesBackAsTheStaircase) {
    TempDir dir;
    const Bytes samples = random_bytes(1000003, 11);
    write_file(dir / "samples", samples);
    expect_result(run_program(dmpack, {dir / "samples", dir / "stream"}), 0, size_line(programs[0], 1000003));
    expect_result(run_program(dmexpand, {dir / "stream", dir / "staircase"}), 0, "");
    EXPECT_EQ(read_file(dir / "staircase"), reference::staircase(samples));
}

TEST(Conversion, DmbestsStreamPlaysThroughDmexpandCloserThanDmpacks) {
    TempDir dir;
    const Bytes samples = random_bytes(100005, 13);
    write_file(dir / "samples", samples);
    for (const Program* packer : packers) {
        expect_result(run_program(packer->path, {dir / "samples", dir / (packer->name + ".dm")}), 0,
                      size_line(*packer, samples.size()));
        expect_result(run_program(dmexpand, {dir / (packer->name + ".dm"), dir / (packer->name + ".raw")}), 0, "");
    }
    const Bytes best = read_file(dir / "DMBEST.dm");
    EXPECT_EQ(best, reference::best(samples));
    EXPECT_EQ(read_file(dir / "DMBEST.raw"), reference::expand(best));
    EXPECT_LT(reference::squared_error(samples, best), reference::squared_error(samples, read_file(dir / "DMPACK.dm")));
}

TEST(UnmeasurableInput, PipeIsReadToItsEnd) {
    for (const Program& program : programs) {
        TempDir dir;
        // Longer than any first guess at an unknown length.
        const Bytes input = random_bytes(300007, 3);
        SCOPED_TRACE(program.name);
        SKIP_UNLESS_ABLE(pipe_name_obstacle());
        const RunResult result =
            run_with_pipe_input(program.path, {"{pipe}", dir / "out"}, std::string(input.begin(), input.end()));
        expect_result(result, 0, size_line(program, input.size()));
        EXPECT_EQ(read_file(dir / "out"), program.reference(input));
    }
}

TEST(UnmeasurableInput, FilesThatMisreportTheirLengthAreReadWhole) {
    SKIP_WITHOUT(linux_file("/proc"));
    for (const MisreportingFile& file : misreporting_files()) {
        const Bytes input = read_file(file.path);
        ASSERT_GT(input.size(), 1U) << file.path;
        ASSERT_EQ(std::filesystem::file_size(file.path), file.reported_length) << file.path;
        for (const Program& program : programs) {
            TempDir dir;
            SCOPED_TRACE(program.name + " on " + file.path);
            expect_result(run_program(program.path, {file.path, dir / "out"}), 0, size_line(program, input.size()));
            EXPECT_EQ(read_file(dir / "out"), program.reference(input));
        }
    }
}

TEST(UnmeasurableInput, OutputIsEmptiedBeforeTheInputIsRead) {
    for (const Program& program : programs) {
        TempDir dir;
        SKIP_UNLESS_ABLE(make_fifo(dir / "fifo"));
        write_file(dir / "out", old_content);
        SCOPED_TRACE(program.name);
        const RunningProgram running = start_program(program.path, {dir / "fifo", dir / "out"});
        std::ofstream writer(native_path(dir / "fifo"), std::ios::binary);
        ASSERT_TRUE(writer);
        // The program now holds the input open and has read nothing of it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::filesystem::file_size(dir / "out") != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(std::filesystem::file_size(dir / "out"), 0U);
        const Bytes input = random_bytes(100000, 5);
        writer.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
        writer.close();
        ASSERT_TRUE(writer);
        expect_result(wait_program(running), 0, size_line(program, input.size()));
        EXPECT_EQ(read_file(dir / "out"), program.reference(input));
    }
}

TEST(Failures, ReadErrorIsReported) {
    // Reading a process's own memory from address 0 fails with an I/O error.
    const std::optional<std::string> memory = linux_file("/proc/self/mem");
    SKIP_WITHOUT(memory);
    for (const Program& program : programs) {
        TempDir dir;
        SCOPED_TRACE(program.name);
        expect_result(run_program(program.path, {*memory, dir / "out"}), 1, "Unable to read input file!");
    }
}

TEST(Failures, InputThatShrinksWhileConvertedIsReportedAsUnreadable) {
    SKIP_UNLESS_ABLE(mapped_shrink_obstacle());
    struct Shrink {
        const Program& packer;
        std::uintmax_t length;
        std::uintmax_t kept;
    };
    constexpr std::uintmax_t gib = std::uintmax_t{1} << 30;
    // A lost page ends the conversion. A shrink within the last page loses
    // none, and the converter reads zeros in place of the bytes that went:
    // DMBEST's frame is DMPACK's, and its search through the whole input
    // would take minutes under valgrind.
    const std::vector<Shrink> shrinks = {
        {*packers[0], gib, 0}, {*packers[1], gib, 0}, {*packers[0], gib + 100, gib + 50}};
    for (const Shrink& shrink : shrinks) {
        TempDir dir;
        const std::string input = dir / "in";
        write_file(input, {});
        std::filesystem::resize_file(native_path(input), shrink.length);
        SCOPED_TRACE(shrink.packer.name + " cutting " + std::to_string(shrink.length) + " bytes to " +
                     std::to_string(shrink.kept));
        const RunningProgram running = start_program(shrink.packer.path, {input, dir / "out"});
        ASSERT_TRUE(wait_until_mapped(running, input)) << "never mapped its input";
        std::filesystem::resize_file(native_path(input), shrink.kept);
        expect_result(wait_program(running), 1,
                      "Size: " + std::to_string(shrink.length) + "\nUnable to read input file!");
        EXPECT_EQ(read_file(dir / "out"), Bytes{});
    }
}

// Under Node the WASI programs read their input, as nothing is mapped: one
// cut short while it is read gives no size line of a length that the file
// never had and no stream of bytes that it never held. Node reads for the
// program in one call that no test can time, so a script loaded into Node
// cuts the input right before it.
TEST(Failures, InputThatShrinksWhileReadIsReportedAsUnreadable) {
    SKIP_UNLESS_ABLE(first_read_cut_obstacle());
    const Bytes input = random_bytes(100000, 27);
    for (const Program& program : programs) {
        for (const std::size_t kept : {std::size_t{0}, std::size_t{4096}, input.size() - 1}) {
            TempDir dir;
            write_file(dir / "in", input);
            write_file(dir / "out", old_content);
            RunOptions options;
            options.environment = {{"NODE_OPTIONS", std::string("--require \"") + SHRINK_HOOK_PATH + "\""},
                                   {"DM_SHRINK_PATH", dir / "in"},
                                   {"DM_SHRINK_LENGTH", std::to_string(kept)}};
            SCOPED_TRACE(program.name + " cutting " + std::to_string(input.size()) + " bytes to " +
                         std::to_string(kept));
            expect_result(run_program(program.path, {dir / "in", dir / "out"}, options), 1,
                          "Unable to read input file!");
            EXPECT_EQ(read_file(dir / "out"), Bytes{});
            EXPECT_EQ(read_file(dir / "in"), Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(kept)));
        }
    }
}

TEST(Failures, OutputThatCannotBeWrittenIsReportedAsLost) {
    struct FullDiskCase {
        const Program& program;
        std::size_t input_length;
        std::string expected_out;
        int status;
    };
    const std::string lost = "Unable to write output file!";
    std::vector<FullDiskCase> cases = {
        {programs[1], 0, lost, 255},
        {programs[1], 1 << 16, lost, 255},
    };
    // Nothing to write, so nothing lost; lost when the stream flushes on
    // closing; lost in the write itself.
    for (const Program* packer : packers) {
        for (const std::size_t length : {7, 80, 1 << 20}) {
            cases.push_back(
                {*packer, length, size_line(*packer, length) + (length < 8 ? "" : lost), length < 8 ? 0 : 255});
        }
    }
    const std::optional<std::string> full = linux_file("/dev/full");
    SKIP_WITHOUT(full);
    for (const FullDiskCase& c : cases) {
        TempDir dir;
        const Bytes input = random_bytes(c.input_length, 9);
        write_file(dir / "in", input);
        SCOPED_TRACE(c.program.name + " on " + std::to_string(c.input_length) + " bytes");
        expect_result(run_program(c.program.path, {dir / "in", *full}), c.status, c.expected_out);
        EXPECT_EQ(read_file(dir / "in"), input);
    }
}

// Past the file-size limit (ulimit -f) a write fails as on a full device,
// instead of the system ending the program: the size line is kept and the
// output holds what fitted.
TEST(Failures, OutputPastTheFileSizeLimitIsReportedAsLost) {
    SKIP_UNLESS_ABLE(file_size_limit_obstacle());
    constexpr std::size_t limit = 4096;  // ulimit -f 4
    struct LimitCase {
        const Program& program;
        std::size_t input_length;
    };
    // The packers' streams of exactly the limit, and one byte past it;
    // DMEXPAND's staircase one level past it.
    std::vector<LimitCase> cases = {{programs[1], limit / 8}};
    for (const Program* packer : packers) {
        cases.push_back({*packer, 8 * limit + 7});
        cases.push_back({*packer, 8 * limit + 8});
    }
    for (const LimitCase& c : cases) {
        TempDir dir;
        const Bytes input = random_bytes(c.input_length, 26);
        write_file(dir / "in", input);
        RunOptions options;
        options.file_size_limit = limit;
        SCOPED_TRACE(c.program.name + " on " + std::to_string(c.input_length) + " bytes");
        const RunResult result = run_program(c.program.path, {dir / "in", dir / "out"}, options);
        const Bytes converted = c.program.reference(input);
        if (converted.size() <= limit) {
            expect_result(result, 0, size_line(c.program, input.size()));
            EXPECT_EQ(read_file(dir / "out"), converted);
            continue;
        }
        expect_result(result, 255, size_line(c.program, input.size()) + "Unable to write output file!");
        const Bytes written = read_file(dir / "out");
        EXPECT_LE(written.size(), limit);
        EXPECT_EQ(written, Bytes(converted.begin(), converted.begin() + static_cast<std::ptrdiff_t>(written.size())));
        EXPECT_EQ(read_file(dir / "in"), input);
    }
}

TEST(Failures, BuffersThatCannotBeHadAreReportedWithoutCrashing) {
    SKIP_UNLESS_ABLE(address_limit_obstacle());
    struct MemoryCase {
        const Program& program;
        std::size_t input_length;
        std::uint64_t limit;
    };
    constexpr std::size_t mib = std::size_t{1} << 20;
    const std::vector<MemoryCase> cases = {
        {programs[0], 64 * mib, 48 * mib},    // the input itself does not fit
        {programs[0], 256 * mib, 288 * mib},  // the input fits, the delta stream does not
        {programs[1], 32 * mib, 128 * mib},   // the input fits, the staircase does not
        {programs[2], 64 * mib, 48 * mib},    // the input itself does not fit
        {programs[2], 256 * mib, 288 * mib},  // the input fits, the delta stream does not
    };
    for (const MemoryCase& c : cases) {
        TempDir dir;
        const Bytes input(c.input_length, 0x42);
        write_file(dir / "in", input);
        RunOptions options;
        options.address_space_limit = c.limit;
        SCOPED_TRACE(c.program.name + " on " + std::to_string(c.input_length / mib) + " MiB");
        expect_result(run_program(c.program.path, {dir / "in", dir / "out"}, options), 1, "Not enough memory!");
        EXPECT_EQ(read_file(dir / "out"), Bytes{});
        EXPECT_EQ(read_file(dir / "in"), input);
    }
}

// A WASI program has 4 GiB of memory whatever the machine has: an input or an
// output past it is refused as one that no memory holds, and one that fits
// converts, however far the memory has grown.
TEST(Failures, InputsThatWebAssemblysMemoryHoldsConvertAndThoseBeyondAreRefused) {
    SKIP_UNLESS_ABLE(fixed_memory_obstacle());
    struct BeyondCase {
        const Program& program;
        std::uintmax_t input_length;
        int status;
        std::string out;
    };
    constexpr std::uintmax_t mib = std::uintmax_t{1} << 20;
    const std::vector<BeyondCase> cases = {
        {programs[0], 4608 * mib + 3, 1, "Not enough memory!"},  // the input itself does not fit
        {programs[1], 512 * mib + 1, 1, "Not enough memory!"},   // the input fits, the staircase does not
        {programs[2], 4608 * mib + 3, 1, "Not enough memory!"},
        {programs[0], 96 * mib, 0, size_line(programs[0], 96 * mib)},
        {programs[1], 48 * mib, 0, ""},
    };
    for (const BeyondCase& c : cases) {
        TempDir dir;
        const std::string input = dir / "in";
        write_file(input, {});
        std::filesystem::resize_file(native_path(input), c.input_length);
        write_file(dir / "out", old_content);
        SCOPED_TRACE(c.program.name + " on " + std::to_string(c.input_length) + " bytes");
        expect_result(run_program(c.program.path, {input, dir / "out"}), c.status, c.out);
        std::uintmax_t output_length = 0;
        if (c.status == 0) {
            output_length = c.program.prints_size_line ? c.input_length / 8 : 8 * c.input_length + 1;
        }
        EXPECT_EQ(std::filesystem::file_size(native_path(dir / "out")), output_length);
    }
}

// A size line or message that cannot be printed is no success; a failure
// keeps its own status. The output file is left as the run wrote it.
TEST(StandardOutput, ThatCannotBePrintedToMakesTheStatusNonZero) {
    struct LostPrintCase {
        const Program& program;
        StandardOutput standard_output;
        std::string standard_output_file;
        bool input_exists;
        std::string output;  // a file name in the test's directory, or a device
        int status;
    };
    const Program& expand = programs[1];
    std::vector<LostPrintCase> cases = {
        // DMEXPAND prints nothing on success, so nothing is lost.
        {expand, StandardOutput::File, "/dev/full", true, "out", 0},
        {expand, StandardOutput::Closed, "", true, "out", 0},
        {expand, StandardOutput::BrokenPipe, "", true, "out", 0},
        {expand, StandardOutput::File, "/dev/full", false, "out", 1},
        {expand, StandardOutput::BrokenPipe, "", false, "out", 1},
        {expand, StandardOutput::File, "/dev/full", true, "/dev/full", 255},
    };
    for (const Program* packer : packers) {
        const Program& pack = *packer;
        const std::vector<LostPrintCase> rows = {
            {pack, StandardOutput::File, "/dev/full", true, "out", 255},
            {pack, StandardOutput::Closed, "", true, "out", 255},
            {pack, StandardOutput::BrokenPipe, "", true, "out", 255},
            {pack, StandardOutput::File, "/dev/full", false, "out", 1},
            {pack, StandardOutput::Closed, "", false, "out", 1},
            {pack, StandardOutput::File, "/dev/full", true, "/dev/full", 255},
        };
        for (const LostPrintCase& row : rows) {
            cases.push_back(row);
        }
    }
    const char* const kinds[] = {"captured", "a pipe", "a pipe nobody reads", "a file", "closed"};
    const std::optional<std::string> full = linux_file("/dev/full");
    bool left_out = false;
    for (const LostPrintCase& raw : cases) {
        // Windows has no full device; under Wine, Linux's stands for one.
        if (!full && (raw.standard_output_file == "/dev/full" || raw.output == "/dev/full")) {
            continue;
        }
        if (raw.standard_output == StandardOutput::Closed && closed_output_obstacle() != nullptr) {
            left_out = true;
            continue;
        }
        LostPrintCase c = raw;
        c.standard_output_file = c.standard_output_file == "/dev/full" ? *full : c.standard_output_file;
        c.output = c.output == "/dev/full" ? *full : c.output;
        TempDir dir;
        const Bytes input = random_bytes(1000, 21);
        if (c.input_exists) {
            write_file(dir / "in", input);
        }
        write_file(dir / "out", old_content);
        RunOptions options;
        options.standard_output = c.standard_output;
        options.standard_output_file = c.standard_output_file;
        const std::string output = c.output == "out" ? dir / "out" : c.output;
        SCOPED_TRACE(c.program.name + (c.input_exists ? "" : " without input") + " writing " + c.output +
                     ", standard output " + kinds[static_cast<int>(c.standard_output)] + " " + c.standard_output_file);
        const RunResult result = run_program(c.program.path, {dir / "in", output}, options);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_file(dir / "out"),
                  c.input_exists && c.output == "out" ? c.program.reference(input) : old_content);
    }
    if (left_out) {
        GTEST_SKIP() << "cases with standard output closed: " << closed_output_obstacle();
    }
}

// With standard input and output closed, the first two files opened would
// take descriptors 0 and 1, and what is printed would land in the output.
TEST(StandardOutput, ThatIsClosedIsNeverTakenByTheOutput) {
    struct ClosedCase {
        const Program& program;
        std::string input;  // empty: a file of samples in the test's directory
        int status;
        bool converted;
    };
    const std::vector<ClosedCase> cases = {
        {programs[0], "", 255, true},
        {programs[1], "", 0, true},
        {programs[2], "", 255, true},
        {programs[0], "/proc/self/mem", 1, false},
        {programs[1], "/proc/self/mem", 1, false},
        {programs[2], "/proc/self/mem", 1, false},
    };
    for (const ClosedCase& raw : cases) {
        const std::optional<std::string> reached = raw.input.empty() ? raw.input : linux_file(raw.input);
        if (!reached) {
            continue;  // Windows has no /proc; Wine reaches Linux's
        }
        const ClosedCase c{raw.program, *reached, raw.status, raw.converted};
        // Printed into the null device that stands for a closed standard
        // output, the size line is not lost; the output is still never taken.
        const int status = closed_output_obstacle() != nullptr && c.status == 255 ? 0 : c.status;
        TempDir dir;
        const Bytes input = random_bytes(1000, 22);
        write_file(dir / "in", input);
        RunOptions options;
        options.stdin_closed = true;
        options.standard_output = StandardOutput::Closed;
        SCOPED_TRACE(c.program.name + " on " + (c.input.empty() ? "a file" : c.input));
        const RunResult result =
            run_program(c.program.path, {c.input.empty() ? dir / "in" : c.input, dir / "out"}, options);
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_file(dir / "out"), c.converted ? c.program.reference(input) : Bytes{});
    }
}

const std::string same_as_standard_output = "Output and standard output are the same file!";

TEST(StandardOutput, IsRefusedAsAPackersOutputByAnyName) {
    for (const Program* packer : packers) {
        SCOPED_TRACE(packer->name);
        TempDir dir;
        write_file(dir / "in", random_bytes(1000, 23));
        std::filesystem::create_hard_link(dir / "in", dir / "in-link");
        write_file(dir / "out", old_content);
        const std::vector<std::string> pipe_names = standard_output_names();
        std::vector<std::string> names = {dir / "out", dir / "./out"};
        for (const std::vector<std::string>& more : {other_names(dir.path(), "out"), pipe_names}) {
            names.insert(names.end(), more.begin(), more.end());
        }
        for (const std::string& output : names) {
            SCOPED_TRACE("standard output appends to out, output " + output);
            write_file(dir / "out", old_content);
            RunOptions options;
            options.standard_output = StandardOutput::File;
            options.standard_output_file = dir / "out";
            const RunResult result = run_program(packer->path, {dir / "in", output}, options);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "");
            // Printed, as every message is, after what the file held.
            Bytes expected = old_content;
            expected.insert(expected.end(), same_as_standard_output.begin(), same_as_standard_output.end());
            EXPECT_EQ(read_file(dir / "out"), expected);
        }
        for (const std::string& output : pipe_names) {
            SCOPED_TRACE("standard output a pipe, output " + output);
            RunOptions options;
            options.standard_output = StandardOutput::Pipe;
            // Refused all the same, as an output that cannot be looked at, or
            // that does not open where the pipe has no path.
            expect_result(run_program(packer->path, {dir / "in", output}, options), 1,
                          pipe_name_obstacle() != nullptr ? "Unable to open output file!" : same_as_standard_output);
        }
        // The same file as input and as standard output: the input is named first.
        RunOptions options;
        options.standard_output = StandardOutput::File;
        options.standard_output_file = dir / "in-link";
        const Bytes input = read_file(dir / "in");
        EXPECT_EQ(run_program(packer->path, {dir / "in", dir / "in"}, options).status, 1);
        Bytes expected = input;
        const std::string same_file = "Input and output are the same file!";
        expected.insert(expected.end(), same_file.begin(), same_file.end());
        EXPECT_EQ(read_file(dir / "in"), expected);
    }
}

TEST(StandardOutput, ThatIsACharacterDeviceOrAnotherFileIsAllowedAsOutput) {
    for (const Program* packer : packers) {
        SCOPED_TRACE(packer->name);
        TempDir dir;
        const Bytes input = random_bytes(1000, 24);
        write_file(dir / "in", input);
        RunOptions options;
        options.standard_output = StandardOutput::File;
        options.standard_output_file = null_device();
        expect_result(run_program(packer->path, {dir / "in", null_device()}, options), 0, "");
        options.standard_output_file = dir / "printed";
        expect_result(run_program(packer->path, {dir / "in", dir / "out"}, options), 0, "");
        EXPECT_EQ(read_text(dir / "printed"), size_line(*packer, 1000));
        EXPECT_EQ(read_file(dir / "out"), packer->reference(input));
    }
}

// DMEXPAND prints nothing on success, so its standard output can take the staircase.
TEST(StandardOutput, TakesDmexpandsOutputThroughDevStdout) {
    SKIP_UNLESS_ABLE(standard_output_name_obstacle());
    const std::string standard_output = standard_output_names().front();
    TempDir dir;
    // More than a pipe holds, so that the program waits for its reader.
    const Bytes stream = random_bytes(100000, 25);
    write_file(dir / "in", stream);
    RunOptions options;
    const Bytes staircase = reference::expand(stream);
    if (pipe_name_obstacle() == nullptr) {
        options.standard_output = StandardOutput::Pipe;
        const RunResult piped = run_program(dmexpand, {dir / "in", standard_output}, options);
        expect_result(piped, 0, std::string(staircase.begin(), staircase.end()));
    }

    write_file(dir / "out", old_content);
    options.standard_output = StandardOutput::File;
    options.standard_output_file = dir / "out";
    expect_result(run_program(dmexpand, {dir / "in", standard_output}, options), 0, "");
    EXPECT_EQ(read_file(dir / "out"), staircase);
    if (const char* obstacle = pipe_name_obstacle()) {
        GTEST_SKIP() << "standard output a pipe: " << obstacle;
    }
}

}  // namespace
