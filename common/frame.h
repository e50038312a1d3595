#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "system.h"

namespace dm {

enum class CloseOrder {
    OutputFirst,  // the exit status follows the close of the input
    InputFirst,   // the exit status follows the close of the output
};

// What one program puts into the shared frame.
struct Conversion {
    const char* program_name;  // as the usage message names it
    bool prints_size_line;
    CloseOrder close_order;
    // Output bytes for an input of the given length; empty if beyond size_t.
    std::optional<std::size_t> (*output_length)(std::size_t input_length);
    // Bytes of scratch for an input of the given length, taken with the
    // output block; null for a converter that needs none.
    std::size_t (*work_length)(std::size_t input_length);
    sys::Converter convert;
};

// Runs a whole program: checks the command line (input path, output path),
// reads the input whole, converts it and writes the output. Returns the exit
// status: 0 on success, 1 when the run is refused or the input cannot be had,
// 255 when the output may be lost or what a run that wrote it printed was.
int run_conversion(int argc, char** argv, const Conversion& conversion);

}  // namespace dm
