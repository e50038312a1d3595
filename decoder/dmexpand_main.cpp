#include "delta_decoder.h"
#include "frame.h"

int main(int argc, char** argv) {
    const dm::Conversion conversion{
        .program_name = "DMEXPAND",
        .prints_size_line = false,
        .close_order = dm::CloseOrder::InputFirst,
        .output_length = dm::expanded_length,
        .convert = dm::expand_delta_stream,
    };
    return dm::run_conversion(argc, argv, conversion);
}
