#include "delta_encoder.h"
#include "frame.h"

namespace {

std::optional<std::size_t> delta_stream_length(std::size_t sample_count) { return dm::packed_length(sample_count); }

}  // namespace

int main(int argc, char** argv) {
    const dm::Conversion conversion{
        .program_name = "DMPACK",
        .prints_size_line = true,
        .close_order = dm::CloseOrder::OutputFirst,
        .output_length = delta_stream_length,
        .convert = dm::pack_delta_stream,
    };
    return dm::run_conversion(argc, argv, conversion);
}
