/*
 * Describes the conversion of signed 8-bit samples to their least-squares delta stream and leaves
 * the run and exit status to run_conversion.
 */
#include "best_encoder.h"
#include "delta_encoder.h"
#include "frame.h"

namespace {

std::optional<std::size_t> delta_stream_length(std::size_t sample_count) { return dm::packed_length(sample_count); }

void pack_best(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed, std::uint8_t* work) {
    dm::best_delta_stream(samples, sample_count, packed, work);
}

}  // namespace

int main(int argc, char** argv) {
    // work_length and convert belong together: pack_best needs a work area of best_work_length
    // bytes.
    const dm::Conversion conversion{
        .program_name = "DMBEST",
        .prints_size_line = true,
        .close_order = dm::CloseOrder::OutputFirst,
        .output_length = delta_stream_length,
        .work_length = dm::best_work_length,
        .convert = pack_best,
    };
    return dm::run_conversion(argc, argv, conversion);
}
