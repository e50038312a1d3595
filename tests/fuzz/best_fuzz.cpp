// Every path of the least-squares encoder writes what the plain dynamic
// program writes, on any samples at any alignment, with the library's
// limits and with limits small enough to cut the input at every level of
// checkpoints; and its squared error is never above DMPACK's.
#include <string>
#include <vector>

#include "best_paths.h"
#include "fuzz_support.h"
#include "reference_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PlacedBytes samples = fuzz::place_input(data, size);
    const fuzz::Bytes expected = reference::best(samples.bytes());
    fuzz::Bytes primed = expected;
    for (std::uint8_t& byte : primed) {
        byte = static_cast<std::uint8_t>(~byte);
    }
    constexpr dm::BestLimits small_limits{64, 128, 4};
    for (const dm::BestLimits& limits : {dm::best_limits, small_limits}) {
        std::vector<std::uint8_t> work(dm::best_work_length(samples.size(), limits));
        for (const auto& path : dm::best_paths()) {
            const std::string what = std::string("best, path ") + path.name +
                                     (limits.longest_block == small_limits.longest_block ? ", small limits" : "");
            const fuzz::Bytes got = fuzz::run_fenced(what, samples, primed, [&](std::uint8_t* output) {
                path.function(samples.data(), samples.size(), output, work.data(), limits);
            });
            fuzz::expect_same(what, samples, got, expected);
        }
    }
    const std::uint64_t error = reference::squared_error(samples.bytes(), expected);
    const std::uint64_t packed_error = reference::squared_error(samples.bytes(), reference::pack(samples.bytes()));
    if (error > packed_error) {
        fuzz::fail("best", samples,
                   "squared error " + std::to_string(error) + " above DMPACK's " + std::to_string(packed_error));
    }
    return 0;
}
