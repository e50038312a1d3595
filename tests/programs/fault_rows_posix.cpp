// The calls of system_posix.cpp. The first two sigactions (a pipe that nobody
// reads, the file-size limit) and the first fstat ready standard output; an
// output that may be DMPACK's standard output is not opened. After a mapped
// input is converted, the third seek and the second tell find whether it is
// still as long as measured.
#include "fault_rows.h"

const FaultRows& fault_rows() {
    static const FaultRows rows{
        .every_program =
            {
                {Input::Small, "sigaction", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "sigaction", 2, as_normal_run, 0, Output::Converted},
                {Input::Small, "open", 1, unopened_input, 1, Output::Untouched},
                {Input::Small, "fstat", 2, unopened_input, 1, Output::Untouched},
                {Input::Small, "stat", 1, unopened_output, 1, Output::Untouched},
                {Input::Small, "open", 2, unopened_output, 1, Output::Untouched},
                {Input::Small, "seek", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "tell", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "seek", 2, unreadable, 1, Output::Empty},
                {Input::Small, "map", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "alloc", 1, no_memory, 1, Output::Empty},
                {Input::Large, "alloc", 1, no_memory, 1, Output::Empty},
                {Input::Large, "advise", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "sigaction", 3, as_normal_run, 0, Output::Converted},
                {Input::Small, "sigaction", 4, as_normal_run, 0, Output::Converted},
                {Input::Small, "seek", 3, late(unreadable), 1, Output::Empty},
                {Input::Small, "tell", 2, late(unreadable), 1, Output::Empty},
                {Input::Small, "write", 1, late(unwritable), 255, Output::Unknown},
                {Input::Small, "unmap", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "flush", 1, nothing, 255, Output::Converted},
                {Input::Pipe, "alloc", 1, no_memory, 1, Output::Empty},
                {Input::Pipe, "read", 1, unreadable, 1, Output::Empty},
                {Input::Pipe, "alloc", 2, no_memory, 1, Output::Empty},
                {Input::Pipe, "read", 2, unreadable, 1, Output::Empty},
                {Input::Pipe, "alloc", 3, no_memory, 1, Output::Empty},
                {Input::Unheld, "hold", 1, nothing, 1, Output::Untouched},
                {Input::Unheld, "dup", 1, nothing, 1, Output::Untouched},
                {Input::Unheld, "fstat", 3, nothing, 1, Output::Untouched},
            },
        // DMPACK asks what standard output is, lest the output be it; its
        // output closes first, and the status follows the input's close.
        .dmpack_only =
            {
                {Input::Small, "fstat", 1, unopened_output, 1, Output::Untouched},
                {Input::Small, "close", 1, late(unwritable), 255, Output::Unknown},
                {Input::Small, "close", 2, late(nothing), 255, Output::Converted},
            },
        // DMEXPAND's input closes first, and its result is dropped.
        .dmexpand_only =
            {
                {Input::Small, "fstat", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "close", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "close", 2, unwritable, 255, Output::Unknown},
            },
        .dmbest_only =
            {
                {Input::Small, "alloc", 2, no_memory, 1, Output::Empty},
                {Input::Pipe, "alloc", 4, no_memory, 1, Output::Empty},
            },
        .shrinks =
            {
                // Read, as its mapping failed: the read meets the new end.
                {Input::Paged, "map:1", "read:1", 99999, false, 1},
                {Input::Paged, "map:1", "read:1", 4096, false, 1},
                {Input::Paged, "map:1", "read:1", 0, false, 1},
                // Mapped, and cut as the guard is set, right before the
                // conversion: within the last page, then to a page boundary.
                {Input::Small, "none", "sigaction:3", 999, true, 1},
                {Input::Small, "none", "sigaction:3", 1, true, 1},
                {Input::Small, "none", "sigaction:3", 0, true, 1},
                {Input::Paged, "none", "sigaction:3", 99999, true, 1},
                {Input::Paged, "none", "sigaction:3", 4096, true, 1},
                // Cut after the conversion, as the guard goes, before the
                // length is asked again.
                {Input::Small, "none", "sigaction:4", 999, true, 1},
                // Cut once the length was found whole: the stream was made of
                // the input as it was.
                {Input::Small, "none", "write:1", 999, true, 0},
            },
        .census_inputs = {Input::Small, Input::Large, Input::Pipe, Input::Unheld},
    };
    return rows;
}
