// Every call of the frame that can fail, failed in turn on each program: each
// must end with its message and status, leave the input as it was, and leave
// the output as the row says. Runs the test copies of the programs, whose
// calls go through the stand-ins of injected_faults.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "program_runner.h"
#include "reference_model.h"
#include "test_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Program { Pack, Expand, Best };

// Small: a regular file, mapped, with blocks under 2 MiB. Large: an output
// block of 2 MiB or more, which is aligned for huge pages. Pipe: read in
// growing steps, as its length cannot be told. Unheld: Small, with standard
// input and output closed, so that a stand-in has to take standard output's
// place and whatever is printed is lost. Paged: a regular file of Pipe's
// length, longer than a stream's buffer, which the measurement may have
// filled with the whole of a Small one.
enum class Input { Small, Large, Pipe, Unheld, Paged };

enum class Output {
    Converted,  // exactly what a normal run writes
    Empty,      // opened, and nothing written
    Untouched,  // never opened: its former content is kept
    Unknown,    // the write or close was made to fail: not checked
};

struct Fault {
    Program program;
    Input input;
    const char* call;     // as the stand-ins name it
    int occurrence;       // which call of that kind fails, from 1
    const char* printed;  // or as_normal_run
    int status;
    Output output;
};

std::size_t input_length(Program program, Input input) {
    switch (input) {
        case Input::Small:
        case Input::Unheld:
            return 1000;
        case Input::Large:
            // Output blocks of 2 MiB and a little more.
            return program == Program::Pack ? (std::size_t{16} << 20) + 3 : (std::size_t{256} << 10) + 3;
        case Input::Pipe:
        case Input::Paged:
            // More than the first read step of 64 KiB.
            return 100000;
    }
    return 0;
}

// In place of a text: what a normal run prints.
constexpr const char* as_normal_run = nullptr;

// DMPACK's size line before a late failure.
#if defined(_WIN32)
#define SMALL_SIZE "Size: 1000\r\n"
#else
#define SMALL_SIZE "Size: 1000\n"
#endif

constexpr const char* unopened_input = "Unable to open input file!";
constexpr const char* unopened_output = "Unable to open output file!";
constexpr const char* unreadable = "Unable to read input file!";
constexpr const char* no_memory = "Not enough memory!";

#if defined(_WIN32)
// The calls of system_windows.cpp. The first identify and, where it was
// closed, hold and dup ready standard output; an output that may be DMPACK's
// standard output is not opened. The C run time's seek flushes the stream
// first. After a mapped input is converted, the third seek and the second
// tell find whether it is still as long as measured. Windows has no path for
// a pipe as input, so there is no Pipe input.
const Fault faults[] = {
    // DMPACK: output closes first, the status follows the input's close.
    {Program::Pack, Input::Small, "arguments", 1, no_memory, 1, Output::Untouched},
    {Program::Pack, Input::Small, "alloc", 1, no_memory, 1, Output::Untouched},
    {Program::Pack, Input::Small, "alloc", 2, no_memory, 1, Output::Untouched},
    {Program::Pack, Input::Small, "alloc", 3, no_memory, 1, Output::Untouched},
    {Program::Pack, Input::Small, "alloc", 4, no_memory, 1, Output::Untouched},
    {Program::Pack, Input::Small, "alloc", 5, no_memory, 1, Output::Untouched},
    {Program::Pack, Input::Small, "alloc", 6, no_memory, 1, Output::Untouched},
    {Program::Pack, Input::Small, "identify", 1, unopened_output, 1, Output::Untouched},
    {Program::Pack, Input::Small, "alloc", 7, unopened_input, 1, Output::Untouched},
    {Program::Pack, Input::Small, "open", 1, unopened_input, 1, Output::Untouched},
    {Program::Pack, Input::Small, "identify", 2, unopened_input, 1, Output::Untouched},
    {Program::Pack, Input::Small, "alloc", 8, unopened_output, 1, Output::Untouched},
    {Program::Pack, Input::Small, "lookup", 1, unopened_output, 1, Output::Untouched},
    {Program::Pack, Input::Small, "identify", 3, unopened_output, 1, Output::Untouched},
    {Program::Pack, Input::Small, "alloc", 9, unopened_output, 1, Output::Untouched},
    {Program::Pack, Input::Small, "open", 2, unopened_output, 1, Output::Untouched},
    {Program::Pack, Input::Small, "seek", 1, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "flush", 1, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "tell", 1, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "seek", 2, unreadable, 1, Output::Empty},
    {Program::Pack, Input::Small, "map", 1, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "view", 1, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "lose", 1, SMALL_SIZE "Unable to read input file!", 1, Output::Empty},
    {Program::Pack, Input::Small, "alloc", 10, no_memory, 1, Output::Empty},
    {Program::Pack, Input::Large, "alloc", 10, no_memory, 1, Output::Empty},
    {Program::Pack, Input::Small, "guard", 1, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "seek", 3, SMALL_SIZE "Unable to read input file!", 1, Output::Empty},
    {Program::Pack, Input::Small, "flush", 2, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "tell", 2, SMALL_SIZE "Unable to read input file!", 1, Output::Empty},
    {Program::Pack, Input::Small, "write", 1, SMALL_SIZE "Unable to write output file!", 255, Output::Unknown},
    {Program::Pack, Input::Small, "flush", 3, SMALL_SIZE "Unable to write output file!", 255, Output::Unknown},
    {Program::Pack, Input::Small, "close", 1, SMALL_SIZE "Unable to write output file!", 255, Output::Unknown},
    {Program::Pack, Input::Small, "close", 2, SMALL_SIZE, 255, Output::Converted},
    {Program::Pack, Input::Small, "unmap", 1, as_normal_run, 0, Output::Converted},
    // The C run time has written the size line by then: only the flush's result fails.
    {Program::Pack, Input::Small, "flush", 4, SMALL_SIZE, 255, Output::Converted},
    {Program::Pack, Input::Unheld, "hold", 1, "", 1, Output::Untouched},
    {Program::Pack, Input::Unheld, "dup", 1, "", 1, Output::Untouched},
    // DMEXPAND: input closes first and its result is dropped.
    {Program::Expand, Input::Small, "arguments", 1, no_memory, 1, Output::Untouched},
    {Program::Expand, Input::Small, "alloc", 1, no_memory, 1, Output::Untouched},
    {Program::Expand, Input::Small, "alloc", 2, no_memory, 1, Output::Untouched},
    {Program::Expand, Input::Small, "alloc", 3, no_memory, 1, Output::Untouched},
    {Program::Expand, Input::Small, "alloc", 4, no_memory, 1, Output::Untouched},
    {Program::Expand, Input::Small, "alloc", 5, no_memory, 1, Output::Untouched},
    {Program::Expand, Input::Small, "alloc", 6, no_memory, 1, Output::Untouched},
    {Program::Expand, Input::Small, "identify", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "alloc", 7, unopened_input, 1, Output::Untouched},
    {Program::Expand, Input::Small, "open", 1, unopened_input, 1, Output::Untouched},
    {Program::Expand, Input::Small, "identify", 2, unopened_input, 1, Output::Untouched},
    {Program::Expand, Input::Small, "alloc", 8, unopened_output, 1, Output::Untouched},
    {Program::Expand, Input::Small, "lookup", 1, unopened_output, 1, Output::Untouched},
    {Program::Expand, Input::Small, "identify", 3, unopened_output, 1, Output::Untouched},
    {Program::Expand, Input::Small, "alloc", 9, unopened_output, 1, Output::Untouched},
    {Program::Expand, Input::Small, "open", 2, unopened_output, 1, Output::Untouched},
    {Program::Expand, Input::Small, "seek", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "flush", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "tell", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "seek", 2, unreadable, 1, Output::Empty},
    {Program::Expand, Input::Small, "map", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "view", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "lose", 1, unreadable, 1, Output::Empty},
    {Program::Expand, Input::Small, "alloc", 10, no_memory, 1, Output::Empty},
    {Program::Expand, Input::Large, "alloc", 10, no_memory, 1, Output::Empty},
    {Program::Expand, Input::Small, "guard", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "seek", 3, unreadable, 1, Output::Empty},
    {Program::Expand, Input::Small, "flush", 2, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "tell", 2, unreadable, 1, Output::Empty},
    {Program::Expand, Input::Small, "write", 1, "Unable to write output file!", 255, Output::Unknown},
    {Program::Expand, Input::Small, "flush", 3, "Unable to write output file!", 255, Output::Unknown},
    {Program::Expand, Input::Small, "close", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "close", 2, "Unable to write output file!", 255, Output::Unknown},
    {Program::Expand, Input::Small, "unmap", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "flush", 4, "", 255, Output::Converted},
    {Program::Expand, Input::Unheld, "hold", 1, "", 1, Output::Untouched},
    {Program::Expand, Input::Unheld, "dup", 1, "", 1, Output::Untouched},
};
#else
// The first two sigactions (a pipe that nobody reads, the file-size limit)
// and the first fstat ready standard output; an output that may be DMPACK's
// standard output is not opened. After a mapped input is converted, the third
// seek and the second tell find whether it is still as long as measured.
const Fault faults[] = {
    // DMPACK: output closes first, the status follows the input's close.
    {Program::Pack, Input::Small, "sigaction", 1, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "sigaction", 2, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "fstat", 1, unopened_output, 1, Output::Untouched},
    {Program::Pack, Input::Small, "open", 1, unopened_input, 1, Output::Untouched},
    {Program::Pack, Input::Small, "fstat", 2, unopened_input, 1, Output::Untouched},
    {Program::Pack, Input::Small, "stat", 1, unopened_output, 1, Output::Untouched},
    {Program::Pack, Input::Small, "open", 2, unopened_output, 1, Output::Untouched},
    {Program::Pack, Input::Small, "seek", 1, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "tell", 1, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "seek", 2, unreadable, 1, Output::Empty},
    {Program::Pack, Input::Small, "map", 1, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "alloc", 1, no_memory, 1, Output::Empty},
    {Program::Pack, Input::Large, "alloc", 1, no_memory, 1, Output::Empty},
    {Program::Pack, Input::Large, "advise", 1, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "sigaction", 3, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "sigaction", 4, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "seek", 3, SMALL_SIZE "Unable to read input file!", 1, Output::Empty},
    {Program::Pack, Input::Small, "tell", 2, SMALL_SIZE "Unable to read input file!", 1, Output::Empty},
    {Program::Pack, Input::Small, "write", 1, SMALL_SIZE "Unable to write output file!", 255, Output::Unknown},
    {Program::Pack, Input::Small, "close", 1, SMALL_SIZE "Unable to write output file!", 255, Output::Unknown},
    {Program::Pack, Input::Small, "close", 2, SMALL_SIZE, 255, Output::Converted},
    {Program::Pack, Input::Small, "unmap", 1, as_normal_run, 0, Output::Converted},
    {Program::Pack, Input::Small, "flush", 1, "", 255, Output::Converted},
    {Program::Pack, Input::Pipe, "alloc", 1, no_memory, 1, Output::Empty},
    {Program::Pack, Input::Pipe, "read", 1, unreadable, 1, Output::Empty},
    {Program::Pack, Input::Pipe, "alloc", 2, no_memory, 1, Output::Empty},
    {Program::Pack, Input::Pipe, "read", 2, unreadable, 1, Output::Empty},
    {Program::Pack, Input::Pipe, "alloc", 3, no_memory, 1, Output::Empty},
    {Program::Pack, Input::Unheld, "hold", 1, "", 1, Output::Untouched},
    {Program::Pack, Input::Unheld, "dup", 1, "", 1, Output::Untouched},
    {Program::Pack, Input::Unheld, "fstat", 3, "", 1, Output::Untouched},
    // DMEXPAND: input closes first and its result is dropped.
    {Program::Expand, Input::Small, "sigaction", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "sigaction", 2, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "fstat", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "open", 1, unopened_input, 1, Output::Untouched},
    {Program::Expand, Input::Small, "fstat", 2, unopened_input, 1, Output::Untouched},
    {Program::Expand, Input::Small, "stat", 1, unopened_output, 1, Output::Untouched},
    {Program::Expand, Input::Small, "open", 2, unopened_output, 1, Output::Untouched},
    {Program::Expand, Input::Small, "seek", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "tell", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "seek", 2, unreadable, 1, Output::Empty},
    {Program::Expand, Input::Small, "map", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "alloc", 1, no_memory, 1, Output::Empty},
    {Program::Expand, Input::Large, "alloc", 1, no_memory, 1, Output::Empty},
    {Program::Expand, Input::Large, "advise", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "sigaction", 3, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "sigaction", 4, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "seek", 3, unreadable, 1, Output::Empty},
    {Program::Expand, Input::Small, "tell", 2, unreadable, 1, Output::Empty},
    {Program::Expand, Input::Small, "write", 1, "Unable to write output file!", 255, Output::Unknown},
    {Program::Expand, Input::Small, "close", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "close", 2, "Unable to write output file!", 255, Output::Unknown},
    {Program::Expand, Input::Small, "unmap", 1, as_normal_run, 0, Output::Converted},
    {Program::Expand, Input::Small, "flush", 1, "", 255, Output::Converted},
    {Program::Expand, Input::Pipe, "alloc", 1, no_memory, 1, Output::Empty},
    {Program::Expand, Input::Pipe, "read", 1, unreadable, 1, Output::Empty},
    {Program::Expand, Input::Pipe, "alloc", 2, no_memory, 1, Output::Empty},
    {Program::Expand, Input::Pipe, "read", 2, unreadable, 1, Output::Empty},
    {Program::Expand, Input::Pipe, "alloc", 3, no_memory, 1, Output::Empty},
    {Program::Expand, Input::Unheld, "hold", 1, "", 1, Output::Untouched},
    {Program::Expand, Input::Unheld, "dup", 1, "", 1, Output::Untouched},
    {Program::Expand, Input::Unheld, "fstat", 3, "", 1, Output::Untouched},
};
#endif

// DMBEST's frame is DMPACK's with one block more, to work in, taken right
// after the output block: each row of DMPACK holds for it, with these. Its
// large output block is DMPACK's too, and its search would take minutes on
// such an input under valgrind: it is not run on the large input.
const Fault best_work_faults[] = {
#if defined(_WIN32)
    {Program::Best, Input::Small, "alloc", 11, no_memory, 1, Output::Empty},
#else
    {Program::Best, Input::Small, "alloc", 2, no_memory, 1, Output::Empty},
    {Program::Best, Input::Pipe, "alloc", 4, no_memory, 1, Output::Empty},
#endif
};

std::vector<Fault> every_fault() {
    std::vector<Fault> all(std::begin(faults), std::end(faults));
    for (const Fault& fault : faults) {
        if (fault.program == Program::Pack && fault.input != Input::Large) {
            Fault best = fault;
            best.program = Program::Best;
            all.push_back(best);
        }
    }
    all.insert(all.end(), std::begin(best_work_faults), std::end(best_work_faults));
    return all;
}

const std::vector<Fault> all_faults = every_fault();

#undef SMALL_SIZE

const Bytes former_output = {'f', 'o', 'r', 'm', 'e', 'r'};

std::string normal_output(Program program, Input input, std::size_t length) {
    return program != Program::Expand && input != Input::Unheld ? "Size: " + std::to_string(length) + line_end : "";
}

// The size line is lost where standard output was closed.
int normal_status(Program program, Input input) {
    return program != Program::Expand && input == Input::Unheld ? 255 : 0;
}

struct FaultyRun {
    RunResult result;
    Bytes input_after;
    Bytes output_after;
    Bytes input;
};

// Runs the test copy of a program on a fresh input with the given plan, and
// the given DM_INJECT_SHRINK if any.
FaultyRun run_with_plan(Program program, Input input, const std::string& plan, const std::string& shrink = "") {
    TempDir dir;
    const std::string input_path = dir / "in";
    const std::string output_path = dir / "out";
    FaultyRun run;
    run.input = random_bytes(input_length(program, input), 12345);
    write_file(input_path, run.input);
    write_file(output_path, former_output);

    RunOptions options;
    options.environment = {{"DM_INJECT_FAULT", plan}};
    if (!shrink.empty()) {
        options.environment.emplace_back("DM_INJECT_SHRINK", shrink);
    }
    std::string argument = input_path;
    if (input == Input::Pipe) {
        options.stdin_data = std::string(run.input.begin(), run.input.end());
        argument = "/dev/stdin";
    }
    if (input == Input::Unheld) {
        options.stdin_closed = true;
        options.standard_output = StandardOutput::Closed;
    }
    const char* const paths[] = {DMPACK_WITH_FAULTS_PATH, DMEXPAND_WITH_FAULTS_PATH, DMBEST_WITH_FAULTS_PATH};
    run.result = run_program(paths[static_cast<int>(program)], {argument, output_path}, options);
    run.input_after = read_file(input_path);
    run.output_after = read_file(output_path);
    return run;
}

Bytes converted_bytes(Program program, const Bytes& input) {
    switch (program) {
        case Program::Pack:
            return reference::pack(input);
        case Program::Expand:
            return reference::expand(input);
        case Program::Best:
            return reference::best(input);
    }
    return {};
}

// The calls a run made, as "<call> <n>", from the stand-ins' log.
std::set<std::string> calls_made(const std::string& log) {
    std::set<std::string> calls;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        calls.insert(line);
    }
    return calls;
}

std::string call_key(const Fault& fault) { return std::string(fault.call) + " " + std::to_string(fault.occurrence); }

std::string plan_failing(const Fault& fault) {
    return std::string(fault.call) + ":" + std::to_string(fault.occurrence);
}

std::string run_name(Program program, Input input) {
    const char* const programs[] = {"DMPACK", "DMEXPAND", "DMBEST"};
    const char* const inputs[] = {"Small", "Large", "Pipe", "Unheld", "Paged"};
    return std::string(programs[static_cast<int>(program)]) + "_" + inputs[static_cast<int>(input)];
}

void PrintTo(const Fault& fault, std::ostream* out) { *out << call_key(fault) << " fails"; }

class FailingCall : public testing::TestWithParam<Fault> {};

TEST_P(FailingCall, EndsWithItsMessageAndStatusAndLosesNoData) {
    const Fault& fault = GetParam();
    const FaultyRun run = run_with_plan(fault.program, fault.input, plan_failing(fault));

    ASSERT_NE(run.result.err.find(call_key(fault) + " fails\n"), std::string::npos)
        << "the call was never made; calls:\n"
        << run.result.err;
    const std::string printed =
        fault.printed == as_normal_run ? normal_output(fault.program, fault.input, run.input.size()) : fault.printed;
    EXPECT_EQ(run.result.out, printed);
    EXPECT_EQ(run.result.status, fault.status);
    EXPECT_EQ(run.input_after, run.input);
    switch (fault.output) {
        case Output::Converted:
            EXPECT_EQ(run.output_after, converted_bytes(fault.program, run.input));
            break;
        case Output::Empty:
            EXPECT_TRUE(run.output_after.empty()) << run.output_after.size() << " bytes";
            break;
        case Output::Untouched:
            EXPECT_EQ(run.output_after, former_output);
            break;
        case Output::Unknown:
            break;
    }
}

std::string fault_name(const testing::TestParamInfo<Fault>& info) {
    const Fault& fault = info.param;
    return run_name(fault.program, fault.input) + "_" + fault.call + std::to_string(fault.occurrence);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FailingCall, testing::ValuesIn(all_faults), fault_name);

using Census = std::tuple<Program, Input>;

class CallCensus : public testing::TestWithParam<Census> {};

// Without a fault the test copies behave as the programs do, and every call
// they make has its row above, so a new call cannot go untested.
TEST_P(CallCensus, EveryCallOfANormalRunHasARow) {
    const auto [program, input] = GetParam();
    const FaultyRun run = run_with_plan(program, input, "none");
    EXPECT_EQ(run.result.status, normal_status(program, input));
    EXPECT_EQ(run.result.out, normal_output(program, input, run.input.size()));
    EXPECT_EQ(run.output_after, converted_bytes(program, run.input));

    std::set<std::string> rows;
    for (const Fault& fault : all_faults) {
        if (fault.program == program) {
            rows.insert(call_key(fault));
        }
    }
    const std::set<std::string> calls = calls_made(run.result.err);
    EXPECT_FALSE(calls.empty());
    for (const std::string& call : calls) {
        EXPECT_EQ(rows.count(call), 1U) << "no row fails \"" << call << "\"";
    }
}

#if defined(_WIN32)
const Input census_inputs[] = {Input::Small, Input::Large, Input::Unheld};
#else
const Input census_inputs[] = {Input::Small, Input::Large, Input::Pipe, Input::Unheld};
#endif

std::vector<Census> census_runs() {
    std::vector<Census> runs;
    for (const Program program : {Program::Pack, Program::Expand, Program::Best}) {
        for (const Input input : census_inputs) {
            if (program != Program::Best || input != Input::Large) {
                runs.emplace_back(program, input);
            }
        }
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(EveryInput, CallCensus, testing::ValuesIn(census_runs()),
                         [](const testing::TestParamInfo<Census>& info) {
                             return run_name(std::get<0>(info.param), std::get<1>(info.param));
                         });

// An input cut short while it is read or converted, by the stand-ins right
// before a chosen call: the run must print no length that the file did not
// keep and write no stream of bytes that it did not hold, whether the frame
// read the input (its mapping made to fail) or mapped it, and whether the
// shrink loses a page of the mapping or stays within its last page, where
// the converter reads zeros in place of the bytes that went. Once the input
// was found as long as measured after the conversion, the stream is that of
// the input as it was.
TEST(ShrinkingInput, IsReportedAsUnreadableWhereverTheFrameTookItsBytes) {
    struct Shrink {
        Input input;
        const char* failing;    // DM_INJECT_FAULT
        const char* shrinking;  // DM_INJECT_SHRINK, but the length
        std::size_t kept;       // bytes left of the input
        bool size_printed;
        int status;
    };
    const std::vector<Shrink> shrinks = {
        // Read, as its mapping failed: the read meets the new end.
        {Input::Paged, "map:1", "read:1", 99999, false, 1},
        {Input::Paged, "map:1", "read:1", 4096, false, 1},
        {Input::Paged, "map:1", "read:1", 0, false, 1},
#if !defined(_WIN32)
        // Mapped, and cut as the guard is set, right before the conversion:
        // within the last page, then to a page boundary.
        {Input::Small, "none", "sigaction:3", 999, true, 1},
        {Input::Small, "none", "sigaction:3", 1, true, 1},
        {Input::Small, "none", "sigaction:3", 0, true, 1},
        {Input::Paged, "none", "sigaction:3", 99999, true, 1},
        {Input::Paged, "none", "sigaction:3", 4096, true, 1},
        // Cut after the conversion, as the guard goes, before the length is
        // asked again.
        {Input::Small, "none", "sigaction:4", 999, true, 1},
        // Cut once the length was found whole: the stream was made of the
        // input as it was.
        {Input::Small, "none", "write:1", 999, true, 0},
#endif
    };
    for (const Program program : {Program::Pack, Program::Expand, Program::Best}) {
        for (const Shrink& shrink : shrinks) {
            const std::string shrinking = std::string(shrink.shrinking) + ":" + std::to_string(shrink.kept);
            SCOPED_TRACE(run_name(program, shrink.input) + " failing " + shrink.failing + ", shrinking " + shrinking);
            const FaultyRun run = run_with_plan(program, shrink.input, shrink.failing, shrinking);
            std::string call = shrink.shrinking;
            call[call.find(':')] = ' ';
            ASSERT_NE(run.result.err.find(call + " shrinks the input\n"), std::string::npos)
                << "the input was never cut; calls:\n"
                << run.result.err;
            const Bytes kept(run.input.begin(), run.input.begin() + static_cast<std::ptrdiff_t>(shrink.kept));
            ASSERT_EQ(run.input_after, kept);
            const std::string size = shrink.size_printed ? normal_output(program, shrink.input, run.input.size()) : "";
            if (shrink.status == 0) {
                EXPECT_EQ(run.result.out, size);
                EXPECT_EQ(run.output_after, converted_bytes(program, run.input));
            } else {
                EXPECT_EQ(run.result.out, size + unreadable);
                EXPECT_TRUE(run.output_after.empty()) << run.output_after.size() << " bytes";
            }
            EXPECT_EQ(run.result.status, shrink.status);
        }
    }
}

}  // namespace
