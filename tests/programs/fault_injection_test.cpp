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

#include "fault_rows.h"
#include "program_runner.h"
#include "reference_model.h"
#include "test_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Fault {
    Program program;
    Row row;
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

// The tables that hold for a program. DMBEST's frame is DMPACK's; it is not
// run on the large input, whose output block is DMPACK's too and where its
// search would take minutes under valgrind.
std::vector<const std::vector<Row>*> tables_of(Program program) {
    const FaultRows& rows = fault_rows();
    switch (program) {
        case Program::Pack:
            return {&rows.every_program, &rows.dmpack_only};
        case Program::Expand:
            return {&rows.every_program, &rows.dmexpand_only};
        case Program::Best:
            return {&rows.every_program, &rows.dmpack_only, &rows.dmbest_only};
    }
    return {};
}

std::vector<Fault> every_fault() {
    std::vector<Fault> all;
    for (const Program program : {Program::Pack, Program::Expand, Program::Best}) {
        for (const std::vector<Row>* table : tables_of(program)) {
            for (const Row& row : *table) {
                if (program != Program::Best || row.input != Input::Large) {
                    all.push_back({program, row});
                }
            }
        }
    }
    return all;
}

const std::vector<Fault> all_faults = every_fault();

const Bytes former_output = {'f', 'o', 'r', 'm', 'e', 'r'};

std::string normal_output(Program program, Input input, std::size_t length) {
    return program != Program::Expand && input != Input::Unheld ? "Size: " + std::to_string(length) + line_end() : "";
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

std::string call_key(const Row& row) { return std::string(row.call) + " " + std::to_string(row.occurrence); }

std::string plan_failing(const Row& row) { return std::string(row.call) + ":" + std::to_string(row.occurrence); }

std::string run_name(Program program, Input input) {
    const char* const programs[] = {"DMPACK", "DMEXPAND", "DMBEST"};
    const char* const inputs[] = {"Small", "Large", "Pipe", "Unheld", "Paged"};
    return std::string(programs[static_cast<int>(program)]) + "_" + inputs[static_cast<int>(input)];
}

void PrintTo(const Fault& fault, std::ostream* out) { *out << call_key(fault.row) << " fails"; }

class FailingCall : public testing::TestWithParam<Fault> {};

TEST_P(FailingCall, EndsWithItsMessageAndStatusAndLosesNoData) {
    const auto& [program, row] = GetParam();
    const FaultyRun run = run_with_plan(program, row.input, plan_failing(row));

    ASSERT_NE(run.result.err.find(call_key(row) + " fails\n"), std::string::npos) << "the call was never made; calls:\n"
                                                                                  << run.result.err;
    const std::string size_line =
        row.printed.after_size_line ? normal_output(program, row.input, run.input.size()) : "";
    const std::string printed =
        row.printed.text == as_normal_run.text ? normal_output(program, row.input, run.input.size()) : row.printed.text;
    EXPECT_EQ(run.result.out, size_line + printed);
    EXPECT_EQ(run.result.status, row.status);
    EXPECT_EQ(run.input_after, run.input);
    switch (row.output) {
        case Output::Converted:
            EXPECT_EQ(run.output_after, converted_bytes(program, run.input));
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
    const auto& [program, row] = info.param;
    return run_name(program, row.input) + "_" + row.call + std::to_string(row.occurrence);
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
            rows.insert(call_key(fault.row));
        }
    }
    const std::set<std::string> calls = calls_made(run.result.err);
    EXPECT_FALSE(calls.empty());
    for (const std::string& call : calls) {
        EXPECT_EQ(rows.count(call), 1U) << "no row fails \"" << call << "\"";
    }
}

std::vector<Census> census_runs() {
    std::vector<Census> runs;
    for (const Program program : {Program::Pack, Program::Expand, Program::Best}) {
        for (const Input input : fault_rows().census_inputs) {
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
    for (const Program program : {Program::Pack, Program::Expand, Program::Best}) {
        for (const Shrink& shrink : fault_rows().shrinks) {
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
                EXPECT_EQ(run.result.out, size + unreadable.text);
                EXPECT_TRUE(run.output_after.empty()) << run.output_after.size() << " bytes";
            }
            EXPECT_EQ(run.result.status, shrink.status);
        }
    }
}

}  // namespace
