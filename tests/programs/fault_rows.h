#pragma once

// The rows of fault_injection_test, one table a system (fault_rows_posix.cpp,
// fault_rows_windows.cpp, as the stand-ins are): each call of the frame that
// can fail, named as the stand-ins name it, with what the run then does. The
// rows hold for the three programs alike, with the packers' size line first
// where they print it before the failure; where DMEXPAND's frame does
// otherwise, its own rows say so, and DMBEST's frame is DMPACK's with one
// block more, to work in.

#include <cstddef>
#include <vector>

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

// What a failing run prints: `text`, after the size line where the packers
// have printed it by then, or what a normal run prints where `text` is null.
struct Printed {
    const char* text;
    bool after_size_line = false;
};

struct Row {
    Input input;
    const char* call;
    int occurrence;  // which call of that kind fails, from 1
    Printed printed;
    int status;
    Output output;
};

// An input cut short by the stand-ins right before a chosen call.
struct Shrink {
    Input input;
    const char* failing;    // DM_INJECT_FAULT
    const char* shrinking;  // DM_INJECT_SHRINK, but the length
    std::size_t kept;       // bytes left of the input
    bool size_printed;
    int status;
};

struct FaultRows {
    std::vector<Row> every_program;
    std::vector<Row> dmpack_only;    // and DMBEST's, whose frame is DMPACK's
    std::vector<Row> dmexpand_only;  // its own where DMPACK's differ
    std::vector<Row> dmbest_only;    // its block to work in
    std::vector<Shrink> shrinks;
    std::vector<Input> census_inputs;  // the inputs this side can give
};

// This system's rows.
const FaultRows& fault_rows();

// In place of a text: what a normal run prints.
constexpr Printed as_normal_run{nullptr};
constexpr Printed nothing{""};

constexpr Printed unopened_input{"Unable to open input file!"};
constexpr Printed unopened_output{"Unable to open output file!"};
constexpr Printed unreadable{"Unable to read input file!"};
constexpr Printed unwritable{"Unable to write output file!"};
constexpr Printed no_memory{"Not enough memory!"};

// After the size line where the packers print one.
constexpr Printed late(Printed printed) { return {printed.text, true}; }
