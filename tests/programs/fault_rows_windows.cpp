// The calls of system_windows.cpp. The first identify and, where it was
// closed, hold and dup ready standard output; an output that may be DMPACK's
// standard output is not opened. The C run time's seek flushes the stream
// first. After a mapped input is converted, the third seek and the second
// tell find whether it is still as long as measured. Windows has no path for
// a pipe as input, so there is no Pipe input, and it lets no mapped file
// shrink.
#include "fault_rows.h"

const FaultRows& fault_rows() {
    static const FaultRows rows{
        .every_program =
            {
                {Input::Small, "arguments", 1, no_memory, 1, Output::Untouched},
                {Input::Small, "alloc", 1, no_memory, 1, Output::Untouched},
                {Input::Small, "alloc", 2, no_memory, 1, Output::Untouched},
                {Input::Small, "alloc", 3, no_memory, 1, Output::Untouched},
                {Input::Small, "alloc", 4, no_memory, 1, Output::Untouched},
                {Input::Small, "alloc", 5, no_memory, 1, Output::Untouched},
                {Input::Small, "alloc", 6, no_memory, 1, Output::Untouched},
                {Input::Small, "alloc", 7, unopened_input, 1, Output::Untouched},
                {Input::Small, "open", 1, unopened_input, 1, Output::Untouched},
                {Input::Small, "identify", 2, unopened_input, 1, Output::Untouched},
                {Input::Small, "alloc", 8, unopened_output, 1, Output::Untouched},
                {Input::Small, "lookup", 1, unopened_output, 1, Output::Untouched},
                {Input::Small, "identify", 3, unopened_output, 1, Output::Untouched},
                {Input::Small, "alloc", 9, unopened_output, 1, Output::Untouched},
                {Input::Small, "open", 2, unopened_output, 1, Output::Untouched},
                {Input::Small, "seek", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "flush", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "tell", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "seek", 2, unreadable, 1, Output::Empty},
                {Input::Small, "map", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "view", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "lose", 1, late(unreadable), 1, Output::Empty},
                {Input::Small, "alloc", 10, no_memory, 1, Output::Empty},
                {Input::Large, "alloc", 10, no_memory, 1, Output::Empty},
                {Input::Small, "guard", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "seek", 3, late(unreadable), 1, Output::Empty},
                {Input::Small, "flush", 2, as_normal_run, 0, Output::Converted},
                {Input::Small, "tell", 2, late(unreadable), 1, Output::Empty},
                {Input::Small, "write", 1, late(unwritable), 255, Output::Unknown},
                {Input::Small, "flush", 3, late(unwritable), 255, Output::Unknown},
                {Input::Small, "unmap", 1, as_normal_run, 0, Output::Converted},
                // The C run time has written the size line by then: only the flush's result fails.
                {Input::Small, "flush", 4, late(nothing), 255, Output::Converted},
                {Input::Unheld, "hold", 1, nothing, 1, Output::Untouched},
                {Input::Unheld, "dup", 1, nothing, 1, Output::Untouched},
            },
        // DMPACK asks what standard output is, lest the output be it; its
        // output closes first, and the status follows the input's close.
        .dmpack_only =
            {
                {Input::Small, "identify", 1, unopened_output, 1, Output::Untouched},
                {Input::Small, "close", 1, late(unwritable), 255, Output::Unknown},
                {Input::Small, "close", 2, late(nothing), 255, Output::Converted},
            },
        // DMEXPAND's input closes first, and its result is dropped.
        .dmexpand_only =
            {
                {Input::Small, "identify", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "close", 1, as_normal_run, 0, Output::Converted},
                {Input::Small, "close", 2, unwritable, 255, Output::Unknown},
            },
        .dmbest_only = {{Input::Small, "alloc", 11, no_memory, 1, Output::Empty}},
        // Read, as its mapping failed: the read meets the new end.
        .shrinks =
            {
                {Input::Paged, "map:1", "read:1", 99999, false, 1},
                {Input::Paged, "map:1", "read:1", 4096, false, 1},
                {Input::Paged, "map:1", "read:1", 0, false, 1},
            },
        .census_inputs = {Input::Small, Input::Large, Input::Unheld},
    };
    return rows;
}
