/*
 * Checks the converters between samples and one-bit delta streams. Worked examples pin what the
 * streams mean, and then the paths in the library's tables are compared with the plain loops of
 * `reference`. A case goes through pack or expand, which size the output and call run_placed; that
 * sets the input's alignment, fences the output and returns the bytes. check_table ties the tables
 * to the build and the processor, because a path absent from its table is not compared at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "best_paths.h"
#include "delta_decoder.h"
#include "delta_encoder.h"
#include "expand_paths.h"
#include "fenced_buffers.h"
#include "instruction_sets.h"
#include "pack_paths.h"
#include "recording_paths.h"
#include "reference_model.h"
#include "test_bytes.h"
#include "tested_system.h"
#include "whole_input.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using PackPath = dm::PathTable<dm::PackFunction>::Path;
using ExpandPath = dm::PathTable<dm::ExpandFunction>::Path;

// Runs a converter on its input placed `offset` bytes past an aligned start,
// failing on any write outside its output.
template <class Convert>
Bytes run_placed(Convert convert, const Bytes& input, std::size_t offset, std::size_t output_length) {
    const PlacedBytes placed(input, offset);
    FencedOutput output =
        run_fenced(Bytes(output_length), [&](std::uint8_t* out) { convert(placed.data(), placed.size(), out); });
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return void and this function
    // returns bytes. An empty text means no stray write.
    EXPECT_EQ(output.stray_write, "");
    return std::move(output.bytes);
}

using WholeConverter = void (*)(const std::uint8_t* input, std::size_t input_length, std::uint8_t* output);

// This overload takes converters called with input, length and output alone. Samples past the last
// multiple of 8 add no byte: 9 samples give 1 byte, 7 give none.
Bytes pack(WholeConverter convert, const Bytes& samples, std::size_t offset = 0) {
    return run_placed(convert, samples, offset, dm::packed_length(samples.size()));
}

Bytes expand(WholeConverter convert, const Bytes& stream, std::size_t offset = 0) {
    return run_placed(convert, stream, offset, *dm::expanded_length(stream.size()));
}

// A path of the table also takes the level to start from and returns the level it ends on;
// dm::whole_input wraps it into the three-argument form that run_placed calls.
Bytes pack(dm::PackFunction path, const Bytes& samples, std::size_t offset = 0) {
    return run_placed(dm::whole_input(path), samples, offset, dm::packed_length(samples.size()));
}

// The paths write 8 levels per stream byte and leave out the start level; the whole form puts that
// one first, which is the extra byte in the length.
Bytes expand(dm::ExpandFunction path, const Bytes& stream, std::size_t offset = 0) {
    return run_placed(dm::whole_input(path), stream, offset, *dm::expanded_length(stream.size()));
}

Bytes repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

std::string spaced(const Bytes& values) {
    std::string text;
    for (const std::uint8_t value : values) {
        text += text.empty() ? "" : " ";
        text += std::to_string(value);
    }
    return text;
}

// step_codes has one code per sample, but the stream holds only whole bytes of them, with the
// first code in the lowest bit: 1 0 1 0 1 0 1 0 sets bits 0, 2, 4 and 6, which is 55.
struct PackCase {
    Bytes samples;
    std::string step_codes;
    std::string stream;
};

// The level starts at 0 and each code moves it one up (1) or down (0) towards the sample. Where
// the two are equal, the rows fall from a level above 0 and rise from 0 or below: samples of 05
// give five rises and then a fall, while samples of FD, which is -3, give three falls and then a
// rise.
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
        EXPECT_EQ(spaced(reference::step_codes(c.samples)), c.step_codes) << "samples " << to_hex(c.samples);
        for (const PackPath& path : dm::pack_paths()) {
            EXPECT_EQ(to_hex(pack(path.function, c.samples)), c.stream)
                << path.name << ", samples " << to_hex(c.samples);
        }
    }
}

// A sample never lies beyond the range, so at either end the level can at most equal it, and the
// rule for equal values then turns it back inwards.
TEST(PackDeltaStream, LevelStopsAtTheRangeEnds) {
    for (const PackPath& path : dm::pack_paths()) {
        // 127 rises reach 127; from there the level turns between 126 and 127.
        const Bytes up = pack(path.function, repeat(0x7F, 8192));
        EXPECT_EQ(to_hex(Bytes(up.begin(), up.begin() + 15)), to_hex(repeat(0xFF, 15))) << path.name;
        // Codes 120 to 127: seven rises from level 120 to 127, then the first fall to 126, so only
        // the top bit is clear.
        EXPECT_EQ(up[15], 0x7F) << path.name;
        EXPECT_EQ(to_hex(Bytes(up.begin() + 16, up.end())), to_hex(repeat(0x55, up.size() - 16))) << path.name;
        // 128 falls reach -128; from there the level turns between -127 and -128.
        const Bytes down = pack(path.function, repeat(0x80, 8192));
        EXPECT_EQ(to_hex(Bytes(down.begin(), down.begin() + 16)), to_hex(repeat(0x00, 16))) << path.name;
        EXPECT_EQ(to_hex(Bytes(down.begin() + 16, down.end())), to_hex(repeat(0x55, down.size() - 16))) << path.name;
    }
}

struct ExpandCase {
    std::string stream;
    std::string levels;
};

// The rows 01 and 80 pin the bit order: the single rise of 01 comes first, that of 80 last. The
// last row shows the level carried from byte to byte: 0F climbs to 4 and returns to 0, and F0 goes
// on down to FC and back.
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
    for (const ExpandPath& path : dm::expand_paths()) {
        for (const ExpandCase& c : cases) {
            EXPECT_EQ(to_hex(expand(path.function, from_hex(c.stream))), c.levels)
                << path.name << ", stream " << c.stream;
        }
    }
}

TEST(ExpandDeltaStream, LevelWrapsModulo256) {
    // position 0 is the start level, so position equals the number of codes taken by then. After
    // 128 rises the level is 128, byte 80; after 136 falls it is -136, and 256 - 136 = 120 is byte
    // 78.
    struct WrapCase {
        Bytes stream;
        std::size_t position;
        std::uint8_t level;
    };
    const std::vector<WrapCase> cases = {
        {repeat(0xFF, 16), 127, 0x7F}, {repeat(0xFF, 16), 128, 0x80}, {repeat(0x00, 17), 128, 0x80},
        {repeat(0x00, 17), 129, 0x7F}, {repeat(0x00, 17), 136, 0x78}, {repeat(0xFF, 32), 255, 0xFF},
        {repeat(0xFF, 32), 256, 0x00}, {repeat(0xFF, 64), 512, 0x00}, {repeat(0x00, 64), 257, 0xFF},
    };
    for (const ExpandPath& path : dm::expand_paths()) {
        for (const WrapCase& c : cases) {
            const Bytes levels = expand(path.function, c.stream);
            ASSERT_EQ(levels.size(), 8 * c.stream.size() + 1);
            EXPECT_EQ(levels[c.position], c.level)
                << path.name << ", " << c.stream.size() << " bytes of " << int(c.stream[0]);
        }
    }
}

// The largest length is the last whose 8n + 1 does not pass SIZE_MAX. With a 64-bit size_t that is
// 2^61 - 1, giving 2^64 - 7; one byte more would need 2^64 + 1, so the answer is no value. The
// 2^28 case gives 2^31 + 1, past a signed 32-bit number.
TEST(ExpandDeltaStream, LengthIsEightPerByteAndOneAndNeverOverflows) {
    EXPECT_EQ(dm::expanded_length(0), std::optional<std::size_t>(1));
    EXPECT_EQ(dm::expanded_length(std::size_t{1} << 28), std::optional<std::size_t>((std::size_t{1} << 31) + 1));
    const std::size_t largest = (SIZE_MAX - 1) / 8;
    EXPECT_EQ(dm::expanded_length(largest), std::optional<std::size_t>(8 * largest + 1));
    EXPECT_EQ(dm::expanded_length(largest + 1), std::nullopt);
}

// Inputs that stress the level and the ways of following it side by side:
// extremes, turns at every step, ties, walks, tones, and patchworks of them
// whose pieces keep some stretches' bounding tracks apart and let others meet.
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
    Bytes tone(length);
    Bytes patchwork(length);
    int position = 0;
    std::size_t piece_end = 0;
    int piece_kind = 0;
    for (std::size_t j = 0; j < length; ++j) {
        alternating[j] = j % 2 == 0 ? 0x7F : 0x80;
        uniform[j] = static_cast<std::uint8_t>(byte(random));
        position = std::max(-128, std::min(127, position + byte(random) % 5 - 2));
        walk[j] = static_cast<std::uint8_t>(position);
        extremes_runs[j] = (j / 200) % 2 == 0 ? 0x7F : 0x80;
        tone[j] = static_cast<std::uint8_t>(std::lround(100 * std::sin(static_cast<double>(j) / 90)));
        if (j == piece_end) {
            // piece_end starts at 0, so the first sample draws the first piece. A piece lasts from
            // 64 to 64 + 255 * 80 = 20464 samples.
            piece_end += 64 + static_cast<std::size_t>(byte(random)) * 80;
            piece_kind = byte(random) % 4;
        }
        const std::uint8_t pieces[] = {alternating[j], uniform[j], tone[j], 0x20};
        patchwork[j] = pieces[piece_kind];
    }
    // The order is relied on: after the seven constants these take places 7 to 12, and a later
    // test picks the uniform noise by index 8 and the patchwork by 12.
    inputs.insert(inputs.end(), {alternating, uniform, walk, extremes_runs, tone, patchwork});
    return inputs;
}

// Every length modulo 64 above each base: the serial tail alone, one group
// of lanes of either width, groups of two widths, and a long run of groups.
std::vector<std::size_t> lengths_mod_64() {
    std::vector<std::size_t> lengths;
    for (const std::size_t base : {0, 4096, 8192, 12288, 40000}) {
        for (std::size_t r = 0; r < 64; ++r) {
            lengths.push_back(base + r);
        }
    }
    for (const std::size_t many_groups : {1'100'000, 1'100'007, 1'100'063}) {
        lengths.push_back(many_groups);
    }
    return lengths;
}

// Runs every path of both converters on `input` placed `offset` bytes past an
// aligned start and compares each with the plain loops.
void check_every_path(const Bytes& input, std::size_t offset) {
    const Bytes stream = reference::pack(input);
    const Bytes levels = reference::expand(input);
    for (const PackPath& path : dm::pack_paths()) {
        // A failed ASSERT returns from this function only; callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to end their own loops too.
        ASSERT_EQ(pack(path.function, input, offset), stream)
            << path.name << ", length " << input.size() << ", offset " << offset;
    }
    for (const ExpandPath& path : dm::expand_paths()) {
        ASSERT_EQ(expand(path.function, input, offset), levels)
            << path.name << ", length " << input.size() << ", offset " << offset;
    }
}

// Runs every path on `input` in two parts, the second from the level the first
// returned, placed `offset` bytes past an aligned start; the packing cut falls
// at a multiple of 8, as whole bytes of codes end there.
void check_every_path_in_two(const Bytes& input, std::size_t pack_cut, std::size_t expand_cut, std::size_t offset) {
    const Bytes stream = reference::pack(input);
    const std::vector<int> levels = reference::encoder_levels(input);
    // Only samples in whole bytes of codes move the returned level: of 71 samples 64 count, and
    // the level to return is levels[63], the one after the last of those codes.
    const std::size_t coded = input.size() / 8 * 8;
    for (const PackPath& path : dm::pack_paths()) {
        Bytes packed(stream.size());
        const PlacedBytes second(input.data() + pack_cut, input.size() - pack_cut, offset);
        const int middle = path.function(input.data(), pack_cut, 0, packed.data());
        // Each 8 samples fill one byte, so after a cut at 72 the second part writes from byte 9.
        // Only the second part is placed at the offset; the first is read where it lies.
        const int end = path.function(second.data(), second.size(), middle, packed.data() + pack_cut / 8);
        ASSERT_EQ(packed, stream) << path.name << ", length " << input.size() << ", cut " << pack_cut;
        ASSERT_EQ(end, coded == 0 ? 0 : levels[coded - 1]) << path.name << ", length " << input.size();
    }
    const Bytes staircase = reference::expand(input);
    for (const ExpandPath& path : dm::expand_paths()) {
        Bytes expanded(8 * input.size());
        const PlacedBytes second(input.data() + expand_cut, input.size() - expand_cut, offset);
        const std::uint8_t middle = path.function(input.data(), expand_cut, 0, expanded.data());
        // Expanding may be cut at any byte, since each stream byte gives exactly 8 levels. The
        // start level is not among them, hence the comparison from the staircase's second element.
        const std::uint8_t end = path.function(second.data(), second.size(), middle, expanded.data() + 8 * expand_cut);
        ASSERT_EQ(expanded, Bytes(staircase.begin() + 1, staircase.end()))
            << path.name << ", length " << input.size() << ", cut " << expand_cut;
        ASSERT_EQ(end, staircase.back()) << path.name << ", length " << input.size();
    }
}

template <class Function>
std::vector<std::string> names_of(const dm::PathTable<Function>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths) {
        names.emplace_back(path.name);
    }
    return names;
}

// Checks that a converter's table holds the portable path, then in the list's
// order the path of every set that the build made for it (`built`, its
// target's DM_VECTOR_SETS joined by commas) and that the system reports on
// this processor, asked apart from the detection that fills the tables. A set
// the system does not report on is left out, with why in `unreported`.
template <class Function>
void check_table(const char* table_name, const dm::PathTable<Function>& paths, const std::string& built,
                 std::set<std::string>& unreported) {
    std::vector<std::string> held = names_of(paths);
    std::vector<std::string> expected{"portable"};
    // Commas on both sides make the search match whole names, so a set whose name is part of
    // another's is not taken for it.
    const std::string listed = "," + built + ",";
    for (std::size_t i = 1; i < dm::instruction_set_count; ++i) {
        const std::string name = dm::name_of(static_cast<dm::InstructionSet>(i));
        if (listed.find("," + name + ",") == std::string::npos) {
            continue;
        }
        const ReportedSet reported = reported_instruction_set(name);
        // Without an answer from the system the name is taken out of the held list and not put in
        // the expected one, so the comparison neither passes nor fails because of it.
        if (reported.unknown != nullptr) {
            unreported.insert(name + " (" + reported.unknown + ")");
            held.erase(std::remove(held.begin(), held.end(), name), held.end());
        } else if (reported.present) {
            expected.push_back(name);
        }
    }
    EXPECT_EQ(held, expected) << table_name;
}

// Only the paths in the tables get checked below: each path that was built
// and that the system reports the processor runs must be among them.
TEST(Converters, EachProcessorHasItsVectorPaths) {
    std::set<std::string> unreported;
    check_table("pack_paths", dm::pack_paths(), ENCODER_SETS, unreported);
    check_table("expand_paths", dm::expand_paths(), DECODER_SETS, unreported);
    check_table("best_paths", dm::best_paths(), BEST_ENCODER_SETS, unreported);
    check_table("best_recording_paths", dm::best_recording_paths(), BEST_ENCODER_SETS, unreported);
    check_table("prepare_paths", dm::recording::prepare_paths(), RECORDING_SETS, unreported);
    check_table("measure_paths", dm::recording::measure_paths(), RECORDING_SETS, unreported);
    check_table("pack_measure_paths", dm::recording::pack_measure_paths(), RECORDING_SETS, unreported);
    if (!unreported.empty()) {
        std::string sets;
        for (const std::string& set : unreported) {
            sets += (sets.empty() ? "" : "; ") + set;
        }
        // Reached after all the tables were compared, so a mismatch found above still fails the
        // test.
        GTEST_SKIP() << "left unchecked, as the system does not say whether the processor has them: " << sets;
    }
}

TEST(Converters, EveryPathAgreesWithThePlainLoopsAtEveryLengthAndAlignment) {
    std::mt19937 random(20261222);
    // Runs on over all lengths. Each length has 13 inputs, and 13 and 32 share no factor, so each
    // kind of input meets all 32 offsets within 32 lengths.
    std::size_t case_number = 0;
    for (const std::size_t length : lengths_mod_64()) {
        for (const Bytes& input : adversarial_inputs(length, random)) {
            // Every start alignment within a 32-byte vector comes round.
            ASSERT_NO_FATAL_FAILURE(check_every_path(input, case_number++ % 32));
        }
    }
}

// The streaming calls start a path wherever the chunk before left the level.
TEST(Converters, EveryPathGoesOnFromTheLevelItReturned) {
    std::mt19937 random(1223);
    std::size_t case_number = 0;
    for (const std::size_t length : {9, 71, 4096 + 13, 8192 + 40, 12288 + 5, 40000 + 63, 270000}) {
        for (const Bytes& input : adversarial_inputs(length, random)) {
            // A short first part, so that a long second part reaches the
            // vector paths, and one anywhere.
            for (const std::size_t cut : {std::min<std::size_t>(1 + random() % 300, length), random() % (length + 1)}) {
                // A cut of 77 packs 72 samples first but expands 77 bytes first. A cut below 8
                // leaves the first packing part empty, and that call must hand back the level it
                // was given.
                const std::size_t pack_cut = cut / 8 * 8;
                ASSERT_NO_FATAL_FAILURE(check_every_path_in_two(input, pack_cut, cut, case_number++ % 32));
            }
        }
    }
}

TEST(Converters, EveryPathAgreesAtEveryAlignmentOfOneInput) {
    std::mt19937 random(5);
    const std::vector<Bytes> inputs = adversarial_inputs(8192 + 4096 + 37, random);
    for (const Bytes& input : {inputs[8], inputs[12]}) {  // uniform random, patchwork
        for (std::size_t offset = 0; offset < 64; ++offset) {
            ASSERT_NO_FATAL_FAILURE(check_every_path(input, offset));
        }
    }
}

TEST(Converters, ExpandGivesBackTheStaircaseThatPackFollowed) {
    std::mt19937 random(7);
    for (const std::size_t length : {0, 9, 64, 4103, 40000}) {
        for (const Bytes& samples : adversarial_inputs(length, random)) {
            // The expander wraps modulo 256, so a level outside the range would come back with the
            // other sign: 128 would read as -128.
            for (const int level : reference::encoder_levels(samples)) {
                ASSERT_GE(level, -128);
                ASSERT_LE(level, 127);
            }
            const Bytes stream = pack(dm::pack_delta_stream, samples);
            // Samples past the last whole byte have no code, 7 of the 4103 here, so the staircase
            // ends before them. With no samples it is the start level alone.
            ASSERT_EQ(expand(dm::expand_delta_stream, stream), reference::staircase(samples)) << "length " << length;
        }
    }
}

TEST(Converters, RoundTripOfTheDocumentedExamples) {
    EXPECT_EQ(to_hex(pack(dm::pack_delta_stream, from_hex("05 05 05 05 FE FE FE FE 00"))), "0F");
    EXPECT_EQ(to_hex(expand(dm::expand_delta_stream, from_hex("0F"))), "00 01 02 03 04 03 02 01 00");
    // 57 is three rises to 3, then a fall and a rise in turn, as the sample equals the level at 3
    // and a level above 0 then falls.
    EXPECT_EQ(to_hex(pack(dm::pack_delta_stream, repeat(0x03, 8))), "57");
    EXPECT_EQ(to_hex(expand(dm::expand_delta_stream, from_hex("57"))), "00 01 02 03 02 03 02 03 02");
}

}  // namespace
