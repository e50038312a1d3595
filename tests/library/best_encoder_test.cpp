#include "best_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "best_paths.h"
#include "fenced_buffers.h"
#include "reference_model.h"
#include "test_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using BestPath = dm::PathTable<dm::BestFunction>::Path;

// Limits so small that short inputs are cut into blocks and checkpoints at
// several levels: 40 codes already take two levels of checkpoints.
constexpr dm::BestLimits tiny_limits{8, 16, 2};
constexpr dm::BestLimits small_limits{24, 48, 3};
// Blocks long enough for the costs to settle in a run of one sample.
constexpr dm::BestLimits medium_limits{256, 512, 3};

// Runs a path on the samples placed `offset` bytes past an aligned start,
// with a work area of exactly the length it asks for at its own offset,
// failing on any write outside its output.
Bytes run_best(dm::BestFunction path, const Bytes& samples, std::size_t offset, const dm::BestLimits& limits) {
    const PlacedBytes input(samples, offset);
    const std::size_t work_offset = (offset * 7) % 64;
    std::vector<std::uint8_t> work(work_offset + dm::best_work_length(samples.size(), limits));
    FencedOutput output = run_fenced(Bytes(samples.size() / 8, 0x5A), [&](std::uint8_t* packed) {
        path(input.data(), input.size(), packed, work.data() + work_offset, limits);
    });
    EXPECT_EQ(output.stray_write, "");
    return std::move(output.bytes);
}

// A sine of the given period and amplitude, rounded.
Bytes sine(std::size_t length, double period, double amplitude) {
    Bytes bytes(length);
    for (std::size_t k = 0; k < length; ++k) {
        const double value = std::round(amplitude * std::sin(6.283185307179586 * static_cast<double>(k) / period));
        bytes[k] = static_cast<std::uint8_t>(static_cast<int>(value));
    }
    return bytes;
}

// Runs of the range ends, long enough for the level to reach them and stay.
Bytes extreme_runs(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t k = 0; k < length; ++k) {
        bytes[k] = (k / 300) % 2 == 0 ? 0x7F : 0x80;
    }
    return bytes;
}

struct Signal {
    const char* name;
    Bytes samples;
};

// Runs of one sample, some long enough for the costs to settle in them.
Bytes steady_runs(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes;
    while (bytes.size() < length) {
        const auto value = static_cast<std::uint8_t>(random() % 201 + 156);
        bytes.insert(bytes.end(), std::min<std::size_t>(1 + random() % 900, length - bytes.size()), value);
    }
    return bytes;
}

// Steep noise that no staircase follows, a tone it follows, runs, silence
// and steady levels full of ties, and the range ends.
std::vector<Signal> signals(std::size_t length, unsigned seed) {
    return {{"uniform", random_bytes(length, seed)},    {"tone", sine(length, 97.0, 90.0)},
            {"steady runs", steady_runs(length, seed)}, {"silence", Bytes(length, 0x00)},
            {"steady 3", Bytes(length, 0x03)},          {"range ends", extreme_runs(length)}};
}

void expect_every_path_is_the_definition(std::size_t length, const dm::BestLimits& limits, const std::string& what,
                                         std::size_t signal_count = 6) {
    const std::vector<Signal> chosen = signals(length, static_cast<unsigned>(length));
    for (std::size_t s = 0; s < signal_count; ++s) {
        const Signal& signal = chosen[s];
        const Bytes expected = reference::best(signal.samples);
        for (const BestPath& path : dm::best_paths()) {
            EXPECT_EQ(to_hex(run_best(path.function, signal.samples, length % 64, limits)), to_hex(expected))
                << path.name << ", " << signal.name << ", " << length << " samples, " << what;
        }
    }
}

TEST(BestDeltaStream, EveryPathIsTheDefinitionAtEveryLengthAcrossBlocksAndCheckpoints) {
    for (std::size_t length = 0; length <= 260; ++length) {
        expect_every_path_is_the_definition(length, tiny_limits, "tiny limits");
    }
    for (const std::size_t length : {400, 431, 432, 433, 440, 1152, 1160, 1300}) {
        expect_every_path_is_the_definition(length, small_limits, "small limits");
    }
    for (const std::size_t length : {2048, 3001, 5000, 9000}) {
        expect_every_path_is_the_definition(length, medium_limits, "medium limits");
    }
}

TEST(BestDeltaStream, EveryPathIsTheDefinitionAcrossTheOnePassLimit) {
    for (const std::size_t length : {65536, 65608}) {
        expect_every_path_is_the_definition(length, dm::best_limits, "the library's limits", 3);
    }
}

// Every code sequence of `samples`' codes whose staircase stays in range,
// in turn: the least E, and of equal ones the first to rise where they differ.
Bytes best_of_every_sequence(const Bytes& samples) {
    const unsigned codes = static_cast<unsigned>(samples.size() / 8 * 8);
    std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
    std::uint32_t best = 0;
    for (std::uint32_t sequence = 0; sequence < (std::uint32_t{1} << codes); ++sequence) {
        std::uint64_t error = 0;
        int level = 0;
        bool in_range = true;
        for (unsigned k = 0; k < codes; ++k) {
            level += (sequence >> k & 1U) != 0 ? 1 : -1;
            in_range = in_range && level >= -128 && level <= 127;
            const int gap = static_cast<std::int8_t>(samples[k]) - level;
            error += static_cast<std::uint64_t>(gap * gap);
        }
        // The lowest code that differs is the highest bit of the difference
        // of the bit-reversed sequences: compare those.
        const auto reversed = [codes](std::uint32_t bits) {
            std::uint32_t result = 0;
            for (unsigned k = 0; k < codes; ++k) {
                result |= (bits >> k & 1U) << (codes - 1 - k);
            }
            return result;
        };
        if (in_range && (error < least || (error == least && reversed(sequence) > reversed(best)))) {
            least = error;
            best = sequence;
        }
    }
    Bytes stream(codes / 8);
    for (unsigned byte = 0; byte < codes / 8; ++byte) {
        stream[byte] = static_cast<std::uint8_t>(best >> (8 * byte));
    }
    return stream;
}

TEST(BestDeltaStream, IsTheBestOfEveryCodeSequenceOnShortInputs) {
    const std::vector<Bytes> inputs = {
        from_hex("00 00 00 00 00 00 00 00"),
        from_hex("05 05 05 05 05 05 05 05"),
        from_hex("FF 01 FF 01 FF 01 FF 01 7F"),
        from_hex("00 01 02 03 04 05 06 07 05 05 05 05 FE FE FE FE"),
        from_hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
        from_hex("01 00 FF 00 01 00 FF 00 01 00 FF 00 01 00 FF 00 02 02"),
        from_hex("7F 7F 7F 7F 80 80 80 80 7F 7F 7F 7F 80 80 80 80"),
        from_hex("03 03 03 03 03 03 03 03 FD FD FD FD FD FD FD FD"),
        random_bytes(16, 1),
        random_bytes(16, 2),
    };
    for (const Bytes& samples : inputs) {
        const Bytes expected = best_of_every_sequence(samples);
        EXPECT_EQ(to_hex(reference::best(samples)), to_hex(expected)) << "the reference, samples " << to_hex(samples);
        for (const BestPath& path : dm::best_paths()) {
            EXPECT_EQ(to_hex(run_best(path.function, samples, 0, dm::best_limits)), to_hex(expected))
                << path.name << ", samples " << to_hex(samples);
        }
    }
}

TEST(BestDeltaStream, ErrorIsNeverAboveDmpacksAndOftenBelow) {
    for (const std::size_t length : {8, 100, 4000}) {
        for (const Signal& signal : signals(length, 7)) {
            Bytes stream(length / 8);
            std::vector<std::uint8_t> work(dm::best_work_length(length));
            dm::best_delta_stream(signal.samples.data(), length, stream.data(), work.data());
            const std::uint64_t packed_error =
                reference::squared_error(signal.samples, reference::pack(signal.samples));
            EXPECT_LE(reference::squared_error(signal.samples, stream), packed_error)
                << signal.name << ", " << length << " samples";
        }
    }
    const Bytes tone = sine(4000, 97.0, 90.0);
    Bytes stream(tone.size() / 8);
    std::vector<std::uint8_t> work(dm::best_work_length(tone.size()));
    dm::best_delta_stream(tone.data(), tone.size(), stream.data(), work.data());
    EXPECT_LT(reference::squared_error(tone, stream), reference::squared_error(tone, reference::pack(tone)));
}

// The range ends are the closest levels to samples at them, and the only
// ones that a staircase must not pass.
TEST(BestDeltaStream, StaircaseReachesTheRangeEndsAndNeverPassesThem) {
    const Bytes samples = extreme_runs(1200);
    for (const BestPath& path : dm::best_paths()) {
        const Bytes stream = run_best(path.function, samples, 0, dm::best_limits);
        int level = 0;
        int lowest = 0;
        int highest = 0;
        for (std::size_t k = 0; k < 8 * stream.size(); ++k) {
            level += (stream[k / 8] >> (k % 8) & 1U) != 0 ? 1 : -1;
            lowest = std::min(lowest, level);
            highest = std::max(highest, level);
        }
        EXPECT_EQ(lowest, -128) << path.name;
        EXPECT_EQ(highest, 127) << path.name;
    }
}

TEST(BestDeltaStream, WorkedExampleFallsFrom72To48) {
    const Bytes ramp = from_hex("00 01 02 03 04 05 06 07 05 05 05 05 FE FE FE FE 03 03 03 03 03 03 03 03 00");
    Bytes stream(3);
    std::vector<std::uint8_t> work(dm::best_work_length(ramp.size()));
    dm::best_delta_stream(ramp.data(), ramp.size(), stream.data(), work.data());
    EXPECT_EQ(reference::squared_error(ramp, reference::pack(ramp)), 72U);
    EXPECT_EQ(reference::squared_error(ramp, stream), 48U);
    EXPECT_EQ(to_hex(stream), "7F 80 AF");
}

TEST(BestWorkLength, IsNoneBelowEightSamplesSmallForShortInputsAndAt64MiBForAny) {
    EXPECT_EQ(dm::best_work_length(0), 0U);
    EXPECT_EQ(dm::best_work_length(7), 0U);
    EXPECT_LE(dm::best_work_length(8), 1024U);
    EXPECT_LE(dm::best_work_length(4096), 80U << 10);
    EXPECT_LE(dm::best_work_length(std::size_t{1} << 20), 256U << 10);
    constexpr std::size_t most = std::size_t{64} << 20;
    const std::vector<std::size_t> counts = {std::size_t{1} << 31, std::numeric_limits<std::uint32_t>::max(),
                                             std::numeric_limits<std::size_t>::max() / 2,
                                             std::numeric_limits<std::size_t>::max()};
    for (const std::size_t count : counts) {
        EXPECT_LE(dm::best_work_length(count), most) << count;
        EXPECT_GT(dm::best_work_length(count), 0U) << count;
    }
    if constexpr (sizeof(std::size_t) == 8) {
        for (unsigned bits = 32; bits < 64; ++bits) {
            for (const std::size_t count : {std::size_t{1} << bits, (std::size_t{1} << bits) + 8}) {
                EXPECT_LE(dm::best_work_length(count), most) << count;
            }
        }
        // Past one level of checkpoints, a longer input never needs less.
        std::size_t before = 0;
        for (const std::size_t count :
             {std::size_t{1} << 35, std::size_t{1} << 49, std::size_t{1} << 50, std::size_t{1} << 63,
              std::numeric_limits<std::size_t>::max() - 7, std::numeric_limits<std::size_t>::max()}) {
            EXPECT_GE(dm::best_work_length(count), before) << count;
            before = dm::best_work_length(count);
        }
    }
}

}  // namespace
