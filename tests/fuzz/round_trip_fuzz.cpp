// DMEXPAND, given the stream DMPACK writes, rebuilds the level track DMPACK
// followed; and that track never leaves the span of its start 0 and the
// samples so far (a tie at 0 rises to 1), so it never wraps.
#include <algorithm>
#include <cstdint>
#include <string>

#include "delta_decoder.h"
#include "delta_encoder.h"
#include "fuzz_support.h"
#include "reference_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PlacedBytes samples = fuzz::place_input(data, size);
    const fuzz::Bytes stream =
        fuzz::run_fenced("round trip, pack", samples, fuzz::Bytes(dm::packed_length(samples.size())),
                         [&](std::uint8_t* out) { dm::pack_delta_stream(samples.data(), samples.size(), out); });
    const PlacedBytes placed_stream(stream.data(), stream.size(), samples.offset());
    const fuzz::Bytes levels = fuzz::run_fenced(
        "round trip, expand", samples, fuzz::Bytes(*dm::expanded_length(stream.size())),
        [&](std::uint8_t* out) { dm::expand_delta_stream(placed_stream.data(), placed_stream.size(), out); });

    fuzz::expect_same("round trip", samples, levels, reference::staircase(samples.bytes()));
    int lowest = 0;
    int highest = 1;
    for (std::size_t k = 1; k < levels.size(); ++k) {
        const int sample = static_cast<std::int8_t>(samples.data()[k - 1]);
        lowest = std::min(lowest, sample);
        highest = std::max(highest, sample);
        const int level = static_cast<std::int8_t>(levels[k]);
        if (level < lowest || level > highest) {
            fuzz::fail("round trip", samples,
                       "level " + std::to_string(level) + " after sample " + std::to_string(k - 1) + " is outside " +
                           std::to_string(lowest) + ".." + std::to_string(highest));
        }
    }
    return 0;
}
