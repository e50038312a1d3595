/*
 * Describes the packing job to run_conversion and exits with its result; pack ignores the work
 * pointer, in line with the null work_length.
 */
#include "delta_encoder.h"
#include "frame.h"

namespace {

// Wraps the length in an optional that holds a value for every count, 0 below eight samples.
std::optional<std::size_t> delta_stream_length(std::size_t sample_count) { return dm::packed_length(sample_count); }

void pack(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, std::uint8_t* /*work*/) {
    dm::pack_delta_stream(samples, sample_count, packed);
}

}  // namespace

int main(int argc, char** argv) {
    const dm::Conversion conversion{
        .program_name = "DMPACK",
        .prints_size_line = true,
        .close_order = dm::CloseOrder::OutputFirst,
        .output_length = delta_stream_length,
        .work_length = nullptr,
        .convert = pack,
    };
    return dm::run_conversion(argc, argv, conversion);
}
