/*
 * Describes the decoding job to run_conversion and exits with its result; expand fits
 * expand_delta_stream to the four-argument callback by ignoring the work pointer, which matches
 * the null work_length.
 */
#include "delta_decoder.h"
#include "frame.h"

namespace {

void expand(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t* levels, std::uint8_t* /*work*/) {
    dm::expand_delta_stream(stream, stream_length, levels);
}

}  // namespace

int main(int argc, char** argv) {
    const dm::Conversion conversion{
        .program_name = "DMEXPAND",
        .prints_size_line = false,
        .close_order = dm::CloseOrder::InputFirst,
        .output_length = dm::expanded_length,
        .work_length = nullptr,
        .convert = expand,
    };
    return dm::run_conversion(argc, argv, conversion);
}
