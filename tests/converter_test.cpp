/*
 * Checks the delta encoder and decoder against hand-worked byte strings, then against the
 * functions of the reference namespace over many lengths and input shapes. The encoder follows
 * signed 8-bit samples with a level that starts at 0 and moves one up or down per sample; the
 * decoder replays those moves from the packed bits. Tests reach both through pack and expand,
 * which own the buffers, check the guard bytes behind them and cut them off before returning the
 * result. A last group chains the two, so that the decoded levels must be the ones the encoder
 * went through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "delta_decoder.h"
#include "delta_encoder.h"
#include "hex.h"
#include "reference_model.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t guard = 0xA5;
constexpr std::size_t guard_length = 16;

// Step codes hold one byte, 0 or 1, per sample. The stream holds a byte per whole group of eight
// samples, so 9 samples give 9 codes but 1 stream byte, and 7 give none.
struct Packed {
    Bytes step_codes;
    Bytes stream;
};

// Runs the encoder in buffers fenced by guard bytes, failing on any write
// past the lengths it was given.
Packed pack(const Bytes& samples) {
    // A code left unwritten keeps the guard value, which is neither 0 nor 1, so it shows up in the
    // comparisons too.
    Bytes codes(samples.size() + guard_length, guard);
    Bytes stream(dm::packed_length(samples.size()) + guard_length, guard);
    dm::pack_delta_stream(samples.data(), samples.size(), codes.data(), stream.data());
    const Bytes fence(guard_length, guard);
    // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that returns a
    // value. The fences must be compared before the resizes below drop them.
    EXPECT_EQ(Bytes(codes.end() - guard_length, codes.end()), fence) << "step codes overrun";
    EXPECT_EQ(Bytes(stream.end() - guard_length, stream.end()), fence) << "delta stream overrun";
    codes.resize(samples.size());
    stream.resize(dm::packed_length(samples.size()));
    return {codes, stream};
}

Bytes expand(const Bytes& stream) {
    // The dereference needs a length whose expansion fits size_t; the streams built here are far
    // shorter than that limit.
    const std::size_t length = *dm::expanded_length(stream.size());
    Bytes levels(length + guard_length, guard);
    dm::expand_delta_stream(stream.data(), stream.size(), levels.data());
    EXPECT_EQ(Bytes(levels.end() - guard_length, levels.end()), Bytes(guard_length, guard)) << "staircase overrun";
    levels.resize(length);
    return levels;
}

Bytes repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

struct PackCase {
    Bytes samples;
    std::string step_codes;
    std::string stream;
};

// The first sample's code goes to the lowest bit: 1 0 1 1 1 1 1 1 packs to FD. A sample equal to
// the level moves it towards zero, and upwards when both are 0. So eight samples of 05 rise to 5,
// fall to 4 and rise again, giving 1 1 1 1 1 0 1 0, or 5F.
TEST(PackDeltaStream, WorkedExamples) {
    const std::vector<PackCase> cases = {
        {repeat(0x00, 8), "1 0 1 0 1 0 1 0", "55"},
        {from_hex("00 01 02 03 04 05 06 07"), "1 0 1 1 1 1 1 1", "FD"},
        {from_hex("00 00 00 00 03 03 03 03"), "1 0 1 0 1 1 1 0", "75"},
        {repeat(0xFF, 8), "0 1 0 1 0 1 0 1", "AA"},
        {repeat(0xFD, 8), "0 0 0 1 0 1 0 1", "A8"},
        {repeat(0x7F, 8), "1 1 1 1 1 1 1 1", "FF"},
        {repeat(0x80, 8), "0 0 0 0 0 0 0 0", "00"},
        {repeat(0x01, 8), "1 0 1 0 1 0 1 0", "55"},
        {repeat(0x05, 16), "1 1 1 1 1 0 1 0 1 0 1 0 1 0 1 0", "5F 55"},
        {repeat(0x00, 9), "1 0 1 0 1 0 1 0 1", "55"},
        {repeat(0x00, 20), "1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0", "55 55"},
        {from_hex("7F 80 7F 80 7F 80 07"), "1 0 1 0 1 0 1", ""},
        {from_hex("03"), "1", ""},
        {{}, "", ""},
    };
    for (const PackCase& c : cases) {
        const Packed packed = pack(c.samples);
        std::string codes;
        for (const std::uint8_t code : packed.step_codes) {
            codes += codes.empty() ? "" : " ";
            codes += std::to_string(code);
        }
        EXPECT_EQ(codes, c.step_codes) << "samples " << to_hex(c.samples);
        EXPECT_EQ(to_hex(packed.stream), c.stream) << "samples " << to_hex(c.samples);
    }
}

TEST(PackDeltaStream, LevelStopsAtTheRangeEnds) {
    // 127 rises reach 127; from there the level turns between 126 and 127.
    const Bytes up = pack(repeat(0x7F, 256)).stream;
    EXPECT_EQ(to_hex(Bytes(up.begin(), up.begin() + 15)), to_hex(repeat(0xFF, 15)));
    // Bits 120 to 126 are the last of the 127 rises, and bit 127 is the first fall from 127 to
    // 126, hence 7F and not FF.
    EXPECT_EQ(up[15], 0x7F);
    EXPECT_EQ(to_hex(Bytes(up.begin() + 16, up.end())), to_hex(repeat(0x55, 16)));
    // 128 falls reach -128; from there the level turns between -127 and -128.
    const Bytes down = pack(repeat(0x80, 256)).stream;
    EXPECT_EQ(to_hex(Bytes(down.begin(), down.begin() + 16)), to_hex(repeat(0x00, 16)));
    EXPECT_EQ(to_hex(Bytes(down.begin() + 16, down.end())), to_hex(repeat(0x55, 16)));
}

struct ExpandCase {
    std::string stream;
    std::string levels;
};

// The starting level 0 comes first, then one level per bit, lowest bit first. For 80, seven falls
// lead to F9 and the top bit rises to FA.
TEST(ExpandDeltaStream, WorkedExamples) {
    const std::vector<ExpandCase> cases = {
        {"", "00"},
        {"55", "00 01 00 01 00 01 00 01 00"},
        {"AA", "00 FF 00 FF 00 FF 00 FF 00"},
        {"FF", "00 01 02 03 04 05 06 07 08"},
        {"00", "00 FF FE FD FC FB FA F9 F8"},
        {"01", "00 01 00 FF FE FD FC FB FA"},
        {"80", "00 FF FE FD FC FB FA F9 FA"},
        {"0F F0", "00 01 02 03 04 03 02 01 00 FF FE FD FC FD FE FF 00"},
    };
    for (const ExpandCase& c : cases) {
        EXPECT_EQ(to_hex(expand(from_hex(c.stream))), c.levels) << "stream " << c.stream;
    }
}

TEST(ExpandDeltaStream, LevelWrapsModulo256) {
    struct WrapCase {
        Bytes stream;
        std::size_t position;
        std::uint8_t level;
    };
    // Seventeen bytes are needed to look past position 128, since sixteen give only positions 0 to
    // 128. After 136 falls the level is -136, which is 78 modulo 256.
    const std::vector<WrapCase> cases = {
        {repeat(0xFF, 16), 127, 0x7F}, {repeat(0xFF, 16), 128, 0x80}, {repeat(0x00, 17), 128, 0x80},
        {repeat(0x00, 17), 129, 0x7F}, {repeat(0x00, 17), 136, 0x78}, {repeat(0xFF, 32), 255, 0xFF},
        {repeat(0xFF, 32), 256, 0x00},
    };
    for (const WrapCase& c : cases) {
        const Bytes levels = expand(c.stream);
        // Fatal on a wrong length, so that the index below stays inside the vector.
        ASSERT_EQ(levels.size(), 8 * c.stream.size() + 1);
        EXPECT_EQ(levels[c.position], c.level) << c.stream.size() << " bytes of " << int(c.stream[0]);
    }
}

TEST(ExpandDeltaStream, LengthIsEightPerByteAndOneAndNeverOverflows) {
    EXPECT_EQ(dm::expanded_length(0), std::optional<std::size_t>(1));
    EXPECT_EQ(dm::expanded_length(std::size_t{1} << 28), std::optional<std::size_t>((std::size_t{1} << 31) + 1));
    // The largest n for which 8 * n + 1 still fits; one more byte would need 8 more and must give
    // nullopt instead of a wrapped length.
    const std::size_t largest = (SIZE_MAX - 1) / 8;
    EXPECT_EQ(dm::expanded_length(largest), std::optional<std::size_t>(8 * largest + 1));
    EXPECT_EQ(dm::expanded_length(largest + 1), std::nullopt);
}

// Inputs that stress the level: extremes, turns at every step, ties, walks.
std::vector<Bytes> adversarial_inputs(std::size_t length, std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<Bytes> inputs;
    for (const std::uint8_t constant : {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x05, 0xFD}) {
        inputs.push_back(repeat(constant, length));
    }
    Bytes alternating(length);
    Bytes uniform(length);
    Bytes walk(length);
    Bytes extremes_runs(length);
    int position = 0;
    for (std::size_t j = 0; j < length; ++j) {
        alternating[j] = j % 2 == 0 ? 0x7F : 0x80;
        uniform[j] = static_cast<std::uint8_t>(byte(random));
        // Each move is between -2 and 2, clamped to the sample range. A move of 2 outruns the
        // level, which gains only one per step, so the walk mixes ties with lagging.
        position = std::max(-128, std::min(127, position + byte(random) % 5 - 2));
        walk[j] = static_cast<std::uint8_t>(position);
        // A run of 200 outlasts the 127 rises from 0 to the top, so the level turns there for a
        // while before the long fall.
        extremes_runs[j] = (j / 200) % 2 == 0 ? 0x7F : 0x80;
    }
    inputs.insert(inputs.end(), {alternating, uniform, walk, extremes_runs});
    return inputs;
}

std::vector<std::size_t> interesting_lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 17; ++n) {
        lengths.push_back(n);
    }
    for (const std::size_t base : {64, 128, 512, 4096}) {
        // Nine either way covers every remainder modulo 8 on both sides of the base, so whole and
        // partial last groups are both met.
        for (std::size_t n = base - 9; n <= base + 9; ++n) {
            lengths.push_back(n);
        }
    }
    lengths.push_back(3000);
    return lengths;
}

TEST(Converters, AgreeWithTheReferenceModel) {
    // The fixed seed repeats the same inputs on each run with a given standard library; the
    // generator is passed on by reference, so later lengths draw fresh bytes.
    std::mt19937 random(20261222);
    for (const std::size_t length : interesting_lengths()) {
        for (const Bytes& input : adversarial_inputs(length, random)) {
            const Packed packed = pack(input);
            ASSERT_EQ(packed.step_codes, reference::step_codes(input)) << "length " << length;
            ASSERT_EQ(packed.stream, reference::pack(input)) << "length " << length;
            // Any bytes form a valid delta stream, so the samples serve directly as decoder input,
            // including streams whose level wraps.
            ASSERT_EQ(expand(input), reference::expand(input)) << "length " << length;
        }
    }
}

TEST(Converters, ExpandGivesBackTheStaircaseThatPackFollowed) {
    std::mt19937 random(7);
    for (const std::size_t length : interesting_lengths()) {
        for (const Bytes& samples : adversarial_inputs(length, random)) {
            // The range is checked on the int levels because bytes could not tell 128 from -128.
            for (const int level : reference::encoder_levels(samples)) {
                ASSERT_GE(level, -128);
                ASSERT_LE(level, 127);
            }
            ASSERT_EQ(expand(pack(samples).stream), reference::staircase(samples)) << "length " << length;
        }
    }
}

TEST(Converters, RoundTripOfTheDocumentedExamples) {
    // Four rises and four falls fill the byte; the ninth sample starts a group that is never
    // completed and leaves no bit.
    EXPECT_EQ(to_hex(pack(from_hex("05 05 05 05 FE FE FE FE 00")).stream), "0F");
    EXPECT_EQ(to_hex(expand(from_hex("0F"))), "00 01 02 03 04 03 02 01 00");
    EXPECT_EQ(to_hex(pack(repeat(0x03, 8)).stream), "57");
    EXPECT_EQ(to_hex(expand(from_hex("57"))), "00 01 02 03 02 03 02 03 02");
}

}  // namespace
