/*
 * Checks the library's C interface with GoogleTest against a reference model: whole-buffer packing
 * and expanding, the least-squares stream, the measurement and the two streaming states. The chunk
 * tests generate inputs, cut them into pieces, feed these to one state in order and want the bytes
 * that a single pass gives. The refusal tests place input and output in one buffer, make a call
 * that must fail, and compare buffer, count and state with what they were; for the streaming
 * states they then carry the stream on to its end. Seeds are fixed in the code, so a failure comes
 * back on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dmcodec.h"
#include "fenced_buffers.h"
#include "lane_tracking.h"
#include "reference_model.h"
#include "test_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lengths = std::vector<std::size_t>;  // chunk lengths, adding up to the input's

// The helpers keep samples, streams and levels alike as unsigned bytes, and these two casts give
// the signed view the library takes. 0xFF is then the level -1 and 0x80 the sample -128.
const std::int8_t* as_samples(const std::uint8_t* bytes) { return reinterpret_cast<const std::int8_t*>(bytes); }
std::int8_t* as_samples(std::uint8_t* bytes) { return reinterpret_cast<std::int8_t*>(bytes); }

constexpr std::size_t longest_stream = (SIZE_MAX - 1) / 8;  // the most bytes a staircase can be made of
constexpr std::size_t untouched = 777;                      // a count no refused call may set

// The vector paths of the encoder follow lanes * stretch samples at once:
// 16 lanes (SSE2, NEON) or 32 (AVX2).
constexpr std::size_t sse2_group = 16 * dm::lane_tracking::shortest_stretch;
// The tests build their lengths from these group sizes, so a change of the stretches in
// lane_tracking moves the tested lengths along with it. An AVX2 group is twice an SSE2 group,
// having twice the lanes.
constexpr std::size_t avx2_group = 32 * dm::lane_tracking::shortest_stretch;
constexpr std::size_t longest_sse2_group = 16 * dm::lane_tracking::longest_stretch;
constexpr std::size_t longest_avx2_group = 32 * dm::lane_tracking::longest_stretch;

// Packs in one call from an input placed at offset 3 into an output of exactly the length
// dm_packed_length gives. Samples that fill no byte are dropped, so 15 samples give 1 byte.
Bytes whole_pack(const Bytes& samples) {
    const PlacedBytes input(samples, 3);
    const std::size_t length = dm_packed_length(samples.size());
    // Starts as an error, so the check below can pass only if the call ran and set it to DM_OK.
    dm_status status = DM_BAD_STATE;
    FencedOutput output = run_fenced(Bytes(length), [&](std::uint8_t* stream) {
        status = dm_pack(as_samples(input.data()), input.size(), stream, length);
    });
    EXPECT_EQ(status, DM_OK);
    EXPECT_EQ(output.stray_write, "");
    return output.bytes;
}

// The counterpart of whole_pack: n bytes become 8 * n + 1 levels, the first of them the starting
// level, so even an empty stream gives one byte of output.
Bytes whole_expand(const Bytes& stream) {
    const PlacedBytes input(stream, 5);
    std::size_t length = 0;
    EXPECT_EQ(dm_expanded_length(stream.size(), &length), DM_OK);
    dm_status status = DM_BAD_STATE;
    FencedOutput output = run_fenced(Bytes(length), [&](std::uint8_t* levels) {
        status = dm_expand(input.data(), input.size(), as_samples(levels), length);
    });
    EXPECT_EQ(status, DM_OK);
    EXPECT_EQ(output.stray_write, "");
    return output.bytes;
}

// Feeds `samples` to `encoder`, which has taken `taken` samples before, in
// chunks of `lengths`, each at its own alignment and into an output exactly as
// long as the bytes it completes, and ends the stream; checks every count the
// calls give back.
Bytes encode_in_chunks(dm_encoder& encoder, const Bytes& samples, const Lengths& lengths, std::size_t taken = 0) {
    Bytes stream;
    // `taken` counts from the start of the stream, because the bytes completed depend on it, while
    // `samples` holds only what is still to be fed. The difference of the two is the index into
    // `samples`.
    const std::size_t taken_before = taken;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::size_t length = lengths[i];
        // The offset follows the chunk's index, so a cutting with 32 chunks or more goes through
        // all offsets from 0 to 31.
        const PlacedBytes chunk(samples.data() + taken - taken_before, length, i % 32);
        // An empty chunk may come without a buffer.
        const std::int8_t* input = length == 0 && i % 2 == 0 ? nullptr : as_samples(chunk.data());
        // The bytes that fill up during this chunk, codes waiting from earlier chunks included.
        // With 13 samples taken, 64 more give 77 / 8 - 13 / 8 = 9 - 1 = 8 bytes.
        const std::size_t completed = (taken + length) / 8 - taken / 8;
        std::size_t written = untouched;
        dm_status status = DM_BAD_STATE;
        const FencedOutput output = run_fenced(Bytes(completed), [&](std::uint8_t* out) {
            status = dm_encoder_write(&encoder, input, length, out, completed, &written);
        });
        // Reported with ADD_FAILURE, since gtest's ASSERT macros return without a value and cannot
        // stand in a function that returns one. Going on would be of no use: the later chunks
        // build on the state this one leaves.
        if (status != DM_OK || !output.stray_write.empty() || written != completed) {
            ADD_FAILURE() << "chunk " << i << " of " << length << " samples after " << taken << ": "
                          << dm_status_text(status) << ' ' << output.stray_write << ", wrote " << written << " of "
                          << completed;
            return {};
        }
        stream.insert(stream.end(), output.bytes.begin(), output.bytes.end());
        taken += length;
    }
    // The end gives back how many samples were taken without filling a byte. After 1237 samples
    // that is 1237 % 8 = 5.
    std::size_t uncoded = untouched;
    EXPECT_EQ(dm_encoder_end(&encoder, &uncoded), DM_OK);
    EXPECT_EQ(uncoded, taken % 8);
    return stream;
}

// Feeds `stream` to `decoder` in chunks of `lengths`, each into an output of exactly the levels it
// makes known, and ends the stream. `started` says that the state has given its starting level in
// an earlier write; a wrong value puts the expected counts off by one.
Bytes decode_in_chunks(dm_decoder& decoder, const Bytes& stream, const Lengths& lengths, bool started = false) {
    Bytes levels;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::size_t length = lengths[i];
        const PlacedBytes chunk(stream.data() + taken, length, i % 32);
        const std::uint8_t* input = length == 0 && i % 2 == 0 ? nullptr : chunk.data();
        // The first write gives the starting level too.
        const std::size_t known = 8 * length + (i == 0 && !started ? 1 : 0);
        // A new state owes 8 * length + 1 levels for its first chunk, even for an empty one.
        // Chunks of 0, 1 and 0 bytes therefore give 1, 8 and 0 levels.
        std::size_t written = untouched;
        dm_status status = DM_BAD_STATE;
        const FencedOutput output = run_fenced(Bytes(known), [&](std::uint8_t* out) {
            status = dm_decoder_write(&decoder, input, length, as_samples(out), known, &written);
        });
        if (status != DM_OK || !output.stray_write.empty() || written != known) {
            ADD_FAILURE() << "chunk " << i << " of " << length << " bytes after " << taken << ": "
                          << dm_status_text(status) << ' ' << output.stray_write << ", wrote " << written << " of "
                          << known;
            return {};
        }
        levels.insert(levels.end(), output.bytes.begin(), output.bytes.end());
        taken += length;
    }
    // The end gives the starting level only if there was no write at all. An empty chunk is a
    // write too, so {0} leaves nothing for the end while {} leaves one level.
    const std::size_t starting = lengths.empty() && !started ? 1 : 0;
    std::size_t written = untouched;
    dm_status status = DM_BAD_STATE;
    const FencedOutput output = run_fenced(Bytes(starting), [&](std::uint8_t* out) {
        status = dm_decoder_end(&decoder, as_samples(out), starting, &written);
    });
    EXPECT_EQ(status, DM_OK);
    EXPECT_EQ(output.stray_write, "");
    EXPECT_EQ(written, starting);
    // Adds the level the end wrote, if any, so that the result is the whole staircase whichever
    // call gave its first level.
    levels.insert(levels.end(), output.bytes.begin(), output.bytes.end());
    return levels;
}

// Codes one whole stream with a state of its own, in the form the Codec table calls for.
Bytes encode(const Bytes& samples, const Lengths& lengths) {
    dm_encoder encoder;
    dm_encoder_init(&encoder);
    return encode_in_chunks(encoder, samples, lengths);
}

// As encode, for the decoder: a new state, so the result begins with the starting level.
Bytes decode(const Bytes& stream, const Lengths& lengths) {
    dm_decoder decoder;
    dm_decoder_init(&decoder);
    return decode_in_chunks(decoder, stream, lengths);
}

// Inputs whose levels wander far from 0, so that chunks start anywhere.
struct Input {
    // Goes into the failure messages, to tell which kind of input a failing length belongs to.
    std::string name;
    Bytes bytes;
};

// Runs of `first` and `second` in turn, each 1 to `longest` bytes long.
Bytes runs(std::size_t length, unsigned seed, std::size_t longest, std::uint8_t first, std::uint8_t second) {
    // The generator's numbers are used directly. The standard fixes the sequence of mt19937 but
    // not that of its distributions, so the same seed gives the same runs with every standard
    // library.
    std::mt19937 random(seed);
    Bytes bytes;
    bool first_now = true;
    while (bytes.size() < length) {
        // The 1 keeps a run from being empty, so the loop moves on, and the minimum cuts the last
        // run so that exactly `length` bytes come out.
        const std::size_t run = std::min<std::size_t>(1 + random() % longest, length - bytes.size());
        bytes.insert(bytes.end(), run, first_now ? first : second);
        first_now = !first_now;
    }
    return bytes;
}

// The bytes of `pattern` over and over.
Bytes repeated(std::size_t length, const Bytes& pattern) {
    // The pattern must not be empty, as its size is the divisor. A length of 3 over {0x7F, 0x80}
    // gives 7F 80 7F.
    Bytes bytes(length);
    for (std::size_t j = 0; j < length; ++j) {
        bytes[j] = pattern[j % pattern.size()];
    }
    return bytes;
}

// Samples: runs of the extremes (the level climbs to a range end and stays
// there), turns at every step between them, uniform random.
std::vector<Input> sample_inputs(std::size_t length, unsigned seed) {
    // From one extreme to the other the level needs 255 steps, and runs of up to 700 samples leave
    // time to reach the end and stay there. Other tests pick entries by index, 0 for the extreme
    // runs and 2 for the random samples, so the order matters.
    return {{"extreme runs", runs(length, seed, 700, 0x7F, 0x80)},
            {"alternating extremes", repeated(length, {0x7F, 0x80})},
            {"uniform", random_bytes(length, seed)}};
}

// Streams: runs of rises and of falls (the level wraps), bytes that turn
// halfway, uniform random.
std::vector<Input> stream_inputs(std::size_t length, unsigned seed) {
    // A run of 90 bytes of 0xFF is 720 rises, more than the 256 values a level has, so it wraps.
    // In the second input 0x0F ends where it began and each 0xF7 gains 7 - 1 = 6, so the level
    // drifts up by 12 every three bytes and wraps as well.
    return {{"runs of rises and falls", runs(length, seed, 90, 0xFF, 0x00)},
            {"turns", repeated(length, {0x0F, 0xF7, 0xF7})},
            {"uniform", random_bytes(length, seed)}};
}

// Ways of cutting `total` bytes into chunks.
struct Cutting {
    // Names the cutting in a failure message, next to the lengths that describe gives.
    std::string name;
    // The lengths must add up to `total`. The generator is the caller's and moves on from call to
    // call, so the same function cuts each input differently.
    std::function<Lengths(std::size_t total, std::mt19937& random)> chunks;
};

// Takes chunk lengths from `next` while they fit; the last one takes the rest.
Lengths cut(std::size_t total, const std::function<std::size_t()>& next) {
    // `next` may give 0, which makes an empty chunk, but it must give something else sooner or
    // later or the loop does not end. A total of 12 with fives from `next` becomes 5, 5, 2; a
    // total of 0 becomes no chunk at all.
    Lengths lengths;
    std::size_t left = total;
    while (left > 0) {
        const std::size_t length = std::min(next(), left);
        lengths.push_back(length);
        left -= length;
    }
    return lengths;
}

// The ways of cutting that each input goes through. Between them they have chunks long enough for
// the vector paths, single samples, empty chunks in any place, and a stream that is ended without
// a write.
const std::vector<Cutting> cuttings = {
    {"random chunks of up to 3000, now and then a very long one",
     [](std::size_t total, std::mt19937& random) {
         // One draw in sixteen is long, 30000 to 329999, and the others are 0 to 3000. On a short
         // input a long draw is cut down to what is left.
         return cut(total, [&] { return random() % 16 == 0 ? 30000 + random() % 300000 : random() % 3001; });
     }},
    {"one at a time, then the rest",
     [](std::size_t total, std::mt19937&) {
         // The first 2000 chunks carry one element each, so for the encoder a byte fills up only
         // on every eighth call. The rest follows as one chunk, which is empty when the input has
         // 2000 elements or fewer.
         const std::size_t singles = std::min<std::size_t>(total, 2000);
         Lengths ones(singles, 1);
         ones.push_back(total - singles);
         return ones;
     }},
    {"short chunks, many of them empty",
     [](std::size_t total, std::mt19937& random) {
         // A third of the draws are 0 outright and the others 0 to 19, so empty chunks come often,
         // also several in a row.
         Lengths lengths = cut(total, [&] { return random() % 3 == 0 ? 0 : random() % 20; });
         // Puts one more empty chunk anywhere from the front to the very end. It also gives an
         // empty input, for which cut makes no chunks, a single empty write.
         lengths.insert(lengths.begin() + static_cast<std::ptrdiff_t>(random() % (lengths.size() + 1)), 0);
         return lengths;
     }},
    {"one chunk", [](std::size_t total, std::mt19937&) { return Lengths{total}; }},
    {"no chunk for an empty input, else one",
     [](std::size_t total, std::mt19937&) { return total == 0 ? Lengths{} : Lengths{total}; }},
};

// Prints the first 12 lengths and then the number of chunks, since a cutting into single elements
// would flood the message. Twelve chunks or fewer are listed in full.
std::string describe(const Lengths& lengths) {
    std::string text;
    for (std::size_t i = 0; i < lengths.size() && i < 12; ++i) {
        text += i == 0 ? "" : " ";
        text += std::to_string(lengths[i]);
    }
    if (lengths.size() > 12) {
        text += " ... (" + std::to_string(lengths.size()) + " chunks)";
    }
    return text;
}

// Either streaming state, with what it is compared against.
struct Codec {
    const char* name;
    // Makes the inputs for a length and a seed. The encoder is given samples and the decoder
    // stream bytes, so `length` is counted in one or the other.
    std::vector<Input> (*inputs)(std::size_t length, unsigned seed);
    // The library's own call on the whole buffer, the result that any cutting must reproduce.
    Bytes (*whole)(const Bytes& input);
    // The model's answer. It keeps whole-buffer and chunked code from being wrong in the same way
    // unnoticed.
    Bytes (*reference)(const Bytes& input);
    // Must start from a new state and end it, so that no call depends on the one before.
    Bytes (*chunked)(const Bytes& input, const Lengths& lengths);
};

// Pairs each state with its whole-buffer call and its model, so the checks below are written once
// for both. The rows follow the order of the fields in Codec.
const Codec encoder_codec = {"encoder", sample_inputs, whole_pack, reference::pack, encode};
const Codec decoder_codec = {"decoder", stream_inputs, whole_expand, reference::expand, decode};

// Inputs of random lengths below `most`, and now and then of about `long_one`.
void check_every_cutting(const Codec& codec, std::size_t most, std::size_t long_one) {
    // Draws both the lengths and the cuttings. They share one sequence, so a cutting added to the
    // list changes the lengths that come after it.
    std::mt19937 random(1222);
    for (unsigned seed = 0; seed < 24; ++seed) {
        // Seeds 5, 11, 17 and 23 take the long length and the other twenty a length below `most`,
        // which may be 0.
        const std::size_t total = seed % 6 == 5 ? long_one + random() % 1000 : random() % most;
        for (const Input& input : codec.inputs(total, seed)) {
            const Bytes whole = codec.whole(input.bytes);
            // The whole-buffer result is first held against the model; after that it can stand as
            // the expected value for all the cuttings of this input.
            ASSERT_EQ(whole, codec.reference(input.bytes)) << input.name << ", " << total << " bytes";
            for (const Cutting& cutting : cuttings) {
                const Lengths lengths = cutting.chunks(total, random);
                ASSERT_EQ(codec.chunked(input.bytes, lengths), whole)
                    << codec.name << ", " << input.name << ", " << cutting.name << ": " << describe(lengths);
            }
        }
    }
}

// Counted in samples: below 20000 for most inputs, which is less than 2500 stream bytes, and about
// 400000 for the long ones.
TEST(StreamingEncoder, EveryCuttingGivesTheWholeBufferBytes) { check_every_cutting(encoder_codec, 20000, 400000); }

// Counted in stream bytes, each of which gives eight levels, hence the smaller limits: 50000 bytes
// already make 400001 levels.
TEST(StreamingDecoder, EveryCuttingGivesTheWholeBufferBytes) { check_every_cutting(decoder_codec, 3000, 50000); }

// Totals about the sizes at which the paths change: a byte, a vector's worth,
// the encoder's groups of lanes of either width, shortest and longest.
Lengths lengths_about(const Lengths& sizes) {
    // Each size is taken with small steps above and below it. Step 0 adds the size twice, and as
    // check_chunks_about counts its seed up, the two rounds get different random inputs.
    Lengths totals;
    for (const std::size_t size : sizes) {
        for (const std::size_t step : {0, 1, 3, 7, 8, 9, 63, 64, 65}) {
            totals.push_back(size + step);
            // Keeps the unsigned difference from wrapping: for size 8 the steps up to 8 are taken
            // downwards, while 9 and more are only added.
            if (step <= size) {
                totals.push_back(size - step);
            }
        }
    }
    return totals;
}

// A short first chunk leaves the level away from 0 and the byte half full, so
// that the vector paths start a long second chunk in the middle of things.
std::vector<Lengths> in_two(std::size_t total) {
    // The first entry is the whole input as one chunk, which is also what an empty input gets.
    std::vector<Lengths> cuts = {{total}};
    for (const std::size_t first : {std::size_t{5}, std::size_t{1003}, total / 2 + 3}) {
        // Leaves out a first chunk that would take everything. A total of 8 is cut into 5 + 3 and
        // 7 + 1, and 1003 is skipped.
        if (first < total) {
            cuts.push_back({first, total - first});
        }
    }
    return cuts;
}

// Compares the chunked result with the model directly, without the whole-buffer call, for every
// total that lengths_about makes from `sizes`.
void check_chunks_about(const Codec& codec, const Lengths& sizes) {
    unsigned seed = 0;
    for (const std::size_t total : lengths_about(sizes)) {
        for (const Input& input : codec.inputs(total, ++seed)) {
            const Bytes whole = codec.reference(input.bytes);
            for (const Lengths& lengths : in_two(total)) {
                ASSERT_EQ(codec.chunked(input.bytes, lengths), whole)
                    << codec.name << ", " << input.name << ": " << describe(lengths);
            }
        }
    }
}

TEST(StreamingEncoder, ChunksAboutTheGroupSizesStartFromTheLevelBeforeThem) {
    // Sizes in samples: one byte, 64 samples, one group of either width, two AVX2 groups with 64
    // samples more, and the groups with the longest stretch. After a first chunk of 5 samples the
    // long one begins with five codes waiting.
    check_chunks_about(encoder_codec,
                       {8, 64, sse2_group, avx2_group, 2 * avx2_group + 64, longest_sse2_group, longest_avx2_group});
}

// The decoder's vector paths take 16 or 32 stream bytes at a time.
TEST(StreamingDecoder, ChunksAboutTheVectorSizesStartFromTheLevelBeforeThem) {
    // Sizes in stream bytes, from one vector's worth to many. The first chunks of 5 and 1003 bytes
    // leave the level away from 0 and an odd number of bytes behind.
    check_chunks_about(decoder_codec, {8, 16, 32, 64, 512, 4096});
}

TEST(StreamingDecoder, EndWritesTheStartingLevelOnlyIfNoWriteDid) {
    struct Case {
        std::string stream;
        Lengths lengths;
        std::string levels;
    };
    // The first three rows differ only in who writes the level 0: the end, or the first of the
    // empty writes. In the last row 0F is four rises and four falls, lowest bit first, and F0 the
    // other way round, so the level comes back to 0 and then goes below it, from 00 to FF, FE, FD
    // and FC.
    const std::vector<Case> cases = {
        {"", {}, "00"},
        {"", {0}, "00"},
        {"", {0, 0}, "00"},
        {"FF", {1}, "00 01 02 03 04 05 06 07 08"},
        {"FF", {0, 1, 0}, "00 01 02 03 04 05 06 07 08"},
        {"0F F0", {1, 1}, "00 01 02 03 04 03 02 01 00 FF FE FD FC FD FE FF 00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_hex(decode(from_hex(c.stream), c.lengths)), c.levels)
            << "stream " << c.stream << " in chunks " << describe(c.lengths);
    }
}

TEST(Streaming, StateIsNewAgainAfterItsEnd) {
    // 1237 samples are 154 bytes and 5 codes over, so the end has something to throw away: both
    // those codes and the level must be gone before the second stream.
    const Bytes first = sample_inputs(1237, 1)[0].bytes;
    const Bytes second = sample_inputs(sse2_group + 77, 2)[2].bytes;
    dm_encoder encoder;
    dm_encoder_init(&encoder);
    EXPECT_EQ(encode_in_chunks(encoder, first, {100, 1137}), reference::pack(first));
    // Two chunks, 13 + sse2_group + 64, make up the sse2_group + 77 samples of the second input,
    // the longer one big enough for a group of lanes.
    EXPECT_EQ(encode_in_chunks(encoder, second, {13, sse2_group + 64}), reference::pack(second));
    EXPECT_EQ(encode_in_chunks(encoder, {}, {}), Bytes{});

    dm_decoder decoder;
    dm_decoder_init(&decoder);
    // The sample bytes serve as a stream here; any byte is a valid stream byte, since all eight
    // bits are codes.
    EXPECT_EQ(decode_in_chunks(decoder, first, {100, 1137}), reference::expand(first));
    // An end right after an end must give the starting level again, so the first one has to clear
    // the mark that it was already written.
    EXPECT_EQ(decode_in_chunks(decoder, {}, {}), from_hex("00"));
    EXPECT_EQ(decode_in_chunks(decoder, second, {13, sse2_group + 64}), reference::expand(second));
}

TEST(Streaming, InterleavedStatesKeepToThemselves) {
    const Bytes a = sample_inputs(3 * avx2_group + 5, 3)[0].bytes;
    const Bytes b = sample_inputs(3 * avx2_group + 5, 4)[2].bytes;
    // Adds up to 3 * avx2_group + 5, the length of both inputs: 3 + (group + 2) + 1 + 0 + group +
    // (group - 1). A changed entry needs another one changed to match.
    const Lengths lengths = {3, avx2_group + 2, 1, 0, avx2_group, avx2_group - 1};
    dm_encoder encoders[2];
    dm_decoder decoders[2];
    for (int i = 0; i < 2; ++i) {
        dm_encoder_init(&encoders[i]);
        dm_decoder_init(&decoders[i]);
    }
    Bytes streams[2];
    Bytes staircases[2];
    std::size_t taken = 0;
    for (const std::size_t length : lengths) {
        // Both encoders and both decoders take a chunk in turn, so anything kept outside the
        // states, such as a shared level, would leak from one stream into the other.
        for (int i = 0; i < 2; ++i) {
            const Bytes& input = i == 0 ? a : b;
            const Bytes chunk(input.begin() + static_cast<std::ptrdiff_t>(taken),
                              input.begin() + static_cast<std::ptrdiff_t>(taken + length));
            std::size_t written = 0;
            // At most 7 codes wait from before, so length / 8 + 1 bytes hold whatever this chunk
            // can complete: 7 waiting and 1 new sample make 1 byte.
            Bytes codes(length / 8 + 1);
            ASSERT_EQ(
                dm_encoder_write(&encoders[i], as_samples(chunk.data()), length, codes.data(), codes.size(), &written),
                DM_OK);
            streams[i].insert(streams[i].end(), codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(written));
            // Room for the starting level on every write, though it is used only on the first;
            // `written` tells how much of it to keep.
            Bytes levels(8 * length + 1);
            ASSERT_EQ(dm_decoder_write(&decoders[i], chunk.data(), length, as_samples(levels.data()), levels.size(),
                                       &written),
                      DM_OK);
            staircases[i].insert(staircases[i].end(), levels.begin(),
                                 levels.begin() + static_cast<std::ptrdiff_t>(written));
        }
        taken += length;
    }
    EXPECT_EQ(streams[0], reference::pack(a));
    EXPECT_EQ(streams[1], reference::pack(b));
    EXPECT_EQ(staircases[0], reference::expand(a));
    EXPECT_EQ(staircases[1], reference::expand(b));
}

TEST(Streaming, StateFilledWithZeroBytesIsANewOne) {
    // 999 samples in chunks of 7 and 992: the first write leaves seven codes waiting in a state
    // that was set up by memset alone.
    const Bytes input = sample_inputs(999, 5)[2].bytes;
    dm_encoder encoder;
    std::memset(&encoder, 0, sizeof encoder);
    EXPECT_EQ(encode_in_chunks(encoder, input, {7, 992}), reference::pack(input));
    dm_decoder decoder;
    std::memset(&decoder, 0, sizeof decoder);
    EXPECT_EQ(decode_in_chunks(decoder, input, {7, 992}), reference::expand(input));
}

// One buffer that a call's input and output are placed in, so that a case can
// make them overlap or touch; a refused call must leave all of it as it was.
struct Arena {
    // The places leave free bytes around the input, so that an output can start up to 256 bytes
    // before it. Inputs of up to 384 bytes stay clear of the output's usual place at 640.
    static constexpr std::size_t size = 1024;
    static constexpr std::size_t input_at = 256;
    static constexpr std::size_t output_at = 640;

    Bytes bytes;
    // The filling is not 0, so a stray zero would show as a change. The constructor gives the same
    // bytes for the same input, which lets the tests compare a used arena with a freshly built
    // one.
    explicit Arena(const Bytes& input) : bytes(size, 0xA5) {
        std::copy(input.begin(), input.end(), bytes.begin() + input_at);
    }
    std::uint8_t* input() { return bytes.data() + input_at; }
    std::uint8_t* output() { return bytes.data() + output_at; }
};

// A call that is refused, given the arena and the length it needs for its output.
struct Refusal {
    std::string name;
    dm_status status;
    // `needed` is the exact output length of the accepted call. A case about room passes needed -
    // 1, and the cases about other faults keep the room sufficient.
    std::function<dm_status(Arena& arena, std::size_t needed)> call;
};

// 64 samples give 8 stream bytes; 8 stream bytes give 64 levels, and the 65th first.
constexpr std::size_t pack_input = 64;
constexpr std::size_t expand_input = 8;

TEST(WholeBuffer, RefusedCallsWriteNothing) {
    // Apart from the fault it is named after, each call is in order, so the status tells which
    // check answered. The overlap cases go down to a single shared byte at either end of the
    // buffers.
    const std::vector<Refusal> refusals = {
        {"dm_pack, no samples", DM_NULL_POINTER,
         [](Arena& arena, std::size_t needed) { return dm_pack(nullptr, pack_input, arena.output(), needed); }},
        {"dm_pack, no stream", DM_NULL_POINTER,
         [](Arena& arena, std::size_t needed) {
             return dm_pack(as_samples(arena.input()), pack_input, nullptr, needed);
         }},
        {"dm_pack, room one short", DM_OUTPUT_TOO_SMALL,
         [](Arena& arena, std::size_t needed) {
             return dm_pack(as_samples(arena.input()), pack_input, arena.output(), needed - 1);
         }},
        {"dm_pack, stream inside the samples", DM_BUFFERS_OVERLAP,
         [](Arena& arena, std::size_t needed) {
             return dm_pack(as_samples(arena.input()), pack_input, arena.input() + 8, needed);
         }},
        {"dm_pack, stream over the samples' last byte", DM_BUFFERS_OVERLAP,
         [](Arena& arena, std::size_t needed) {
             return dm_pack(as_samples(arena.input()), pack_input, arena.input() + pack_input - 1, needed);
         }},
        {"dm_pack, stream over the samples' first byte", DM_BUFFERS_OVERLAP,
         [](Arena& arena, std::size_t needed) {
             // The 8 stream bytes would lie at -7 to 0 from the input, with just the last of them
             // on the first sample.
             return dm_pack(as_samples(arena.input()), pack_input, arena.input() - needed + 1, needed);
         }},
        {"dm_expand, no stream", DM_NULL_POINTER,
         [](Arena& arena, std::size_t needed) {
             return dm_expand(nullptr, expand_input, as_samples(arena.output()), needed);
         }},
        {"dm_expand, no staircase", DM_NULL_POINTER,
         [](Arena& arena, std::size_t needed) { return dm_expand(arena.input(), expand_input, nullptr, needed); }},
        {"dm_expand, room one short", DM_OUTPUT_TOO_SMALL,
         [](Arena& arena, std::size_t needed) {
             return dm_expand(arena.input(), expand_input, as_samples(arena.output()), needed - 1);
         }},
        {"dm_expand, stream inside the staircase", DM_BUFFERS_OVERLAP,
         [](Arena& arena, std::size_t needed) {
             // The 65 levels would reach from 20 bytes before the stream to 44 after its start,
             // with all 8 stream bytes among them.
             return dm_expand(arena.input(), expand_input, as_samples(arena.input() - 20), needed);
         }},
        {"dm_expand, staircase over the stream's last byte", DM_BUFFERS_OVERLAP,
         [](Arena& arena, std::size_t needed) {
             return dm_expand(arena.input(), expand_input, as_samples(arena.input() + expand_input - 1), needed);
         }},
        {"dm_expand, a stream too long for any staircase", DM_TOO_LONG,
         [](Arena& arena, std::size_t) {
             // The room is given as SIZE_MAX, so it cannot be what is refused. The arena holds far
             // fewer bytes than this length, so they must not be read.
             return dm_expand(arena.input(), longest_stream + 1, as_samples(arena.output()), SIZE_MAX);
         }},
    };
    const Bytes input = random_bytes(pack_input, 9);
    for (const Refusal& refusal : refusals) {
        Arena arena(input);
        // The prefix of the name decides the output length, 64 / 8 = 8 bytes or 8 * 8 + 1 = 65
        // levels, so a new packing case must have a name that begins with dm_pack.
        const bool packs = refusal.name.rfind("dm_pack", 0) == 0;
        const std::size_t needed = packs ? pack_input / 8 : 8 * expand_input + 1;
        EXPECT_EQ(refusal.call(arena, needed), refusal.status) << refusal.name;
        EXPECT_EQ(arena.bytes, Arena(input).bytes) << refusal.name;
    }
}

// Buffers that only touch, and empty ones without a pointer, are taken.
TEST(WholeBuffer, TouchingBuffersAndEmptyOnesWithoutAPointerAreTaken) {
    const Bytes samples = random_bytes(pack_input, 10);
    // The first 8 samples double as the stream for the expanding cases, as one arena is filled
    // with `samples` for all of them.
    const Bytes stream(samples.begin(), samples.begin() + expand_input);
    struct Case {
        std::string name;
        std::function<dm_status(Arena& arena)> call;
        // An output before the input has a negative offset, written as a wrapped size_t.
        std::size_t output_at;  // from the arena's input
        Bytes output;
    };
    const std::vector<Case> cases = {
        {"dm_pack, stream right after the samples",
         [](Arena& a) { return dm_pack(as_samples(a.input()), pack_input, a.input() + pack_input, 8); }, pack_input,
         reference::pack(samples)},
        {"dm_pack, stream right before the samples",
         [](Arena& a) { return dm_pack(as_samples(a.input()), pack_input, a.input() - 8, 8); },
         static_cast<std::size_t>(-8), reference::pack(samples)},
        {"dm_pack, 7 samples and no stream",
         [](Arena& a) { return dm_pack(as_samples(a.input()), 7, nullptr, 0); },
         0,
         {}},
        {"dm_pack, no samples", [](Arena&) { return dm_pack(nullptr, 0, nullptr, 0); }, 0, {}},
        {"dm_expand, staircase right after the stream",
         [](Arena& a) { return dm_expand(a.input(), expand_input, as_samples(a.input() + expand_input), 65); },
         expand_input, reference::expand(stream)},
        {"dm_expand, staircase right before the stream",
         [](Arena& a) { return dm_expand(a.input(), expand_input, as_samples(a.input() - 65), 65); },
         static_cast<std::size_t>(-65), reference::expand(stream)},
        {"dm_expand, no stream", [](Arena& a) { return dm_expand(nullptr, 0, as_samples(a.input()), 1); }, 0,
         from_hex("00")},
    };
    for (const Case& c : cases) {
        Arena arena(samples);
        ASSERT_EQ(c.call(arena), DM_OK) << c.name;
        // Unsigned addition wraps back: 256 plus the size_t form of -8 is 248, the byte 8 places
        // before the input.
        const auto at = arena.bytes.begin() + static_cast<std::ptrdiff_t>(Arena::input_at + c.output_at);
        EXPECT_EQ(Bytes(at, at + static_cast<std::ptrdiff_t>(c.output.size())), c.output) << c.name;
    }
}

TEST(WholeBuffer, StaircaseLengthPastASizeTIsRefused) {
    std::size_t length = untouched;
    EXPECT_EQ(dm_expanded_length(longest_stream, &length), DM_OK);
    // The largest length that can be asked for without wrapping; the value is exact, with the
    // starting level counted in.
    EXPECT_EQ(length, 8 * longest_stream + 1);
    length = untouched;
    EXPECT_EQ(dm_expanded_length(longest_stream + 1, &length), DM_TOO_LONG);
    EXPECT_EQ(dm_expanded_length(SIZE_MAX, &length), DM_TOO_LONG);
    EXPECT_EQ(length, untouched);
    EXPECT_EQ(dm_expanded_length(0, nullptr), DM_NULL_POINTER);
}

// `offset` shifts the samples and the work area alike, so that the call is tried with both off
// their natural alignment.
Bytes whole_best(const Bytes& samples, std::size_t offset) {
    const PlacedBytes input(samples, offset);
    const std::size_t length = dm_packed_length(samples.size());
    const std::size_t work_length = dm_best_work_length(samples.size());
    // The work area is longer by the offset, so that exactly work_length bytes remain after the
    // shift, the least the call takes.
    Bytes work(work_length + offset);
    dm_status status = DM_BAD_STATE;
    FencedOutput output = run_fenced(Bytes(length), [&](std::uint8_t* stream) {
        status = dm_best(as_samples(input.data()), input.size(), stream, length, work.data() + offset, work_length);
    });
    EXPECT_EQ(status, DM_OK);
    EXPECT_EQ(output.stray_write, "");
    return output.bytes;
}

TEST(Best, WritesTheLeastSquaresStreamAtAnyAlignment) {
    // The lengths modulo 61 give offsets 0, 7, 8, 25, 25 and 34, odd and even ones. 0 and 7
    // samples give an empty stream.
    for (const std::size_t length : {0, 7, 8, 25, 1001, 70001}) {
        const Bytes samples = random_bytes(length, static_cast<unsigned>(length));
        EXPECT_EQ(to_hex(whole_best(samples, length % 61)), to_hex(reference::best(samples))) << length;
    }
}

// Samples, stream and work area in one buffer, so that a case can make them
// overlap; a refused call must leave all of it as it was.
struct BestArena {
    // 64 samples take the bytes 256 to 319 and their stream 512 to 519, with the work area from
    // 1024 on. The overlap cases below are worked out from these places.
    static constexpr std::size_t samples_at = 256;
    static constexpr std::size_t stream_at = 512;
    static constexpr std::size_t work_at = 1024;

    Bytes bytes;
    // The size follows the work area that this number of samples calls for, with 256 bytes to
    // spare behind it.
    explicit BestArena(const Bytes& samples) : bytes(work_at + dm_best_work_length(samples.size()) + 256, 0xA5) {
        std::copy(samples.begin(), samples.end(), bytes.begin() + samples_at);
    }
    const std::int8_t* samples() { return as_samples(bytes.data() + samples_at); }
    std::uint8_t* stream() { return bytes.data() + stream_at; }
    std::uint8_t* work() { return bytes.data() + work_at; }
};

TEST(Best, RefusedCallsWriteNothing) {
    const std::size_t count = 64;
    const std::size_t length = count / 8;
    const std::size_t work_length = dm_best_work_length(count);
    struct Case {
        const char* name;
        dm_status status;
        std::function<dm_status(BestArena& a)> call;
    };
    // The three buffers are tested in pairs: stream with samples, work area with samples, work
    // area with stream. As in the whole-buffer cases, one argument is wrong at a time.
    const std::vector<Case> cases = {
        {"no samples", DM_NULL_POINTER,
         [&](BestArena& a) { return dm_best(nullptr, count, a.stream(), length, a.work(), work_length); }},
        {"no stream", DM_NULL_POINTER,
         [&](BestArena& a) { return dm_best(a.samples(), count, nullptr, length, a.work(), work_length); }},
        {"no work area", DM_NULL_POINTER,
         [&](BestArena& a) { return dm_best(a.samples(), count, a.stream(), length, nullptr, work_length); }},
        {"room one short", DM_OUTPUT_TOO_SMALL,
         [&](BestArena& a) { return dm_best(a.samples(), count, a.stream(), length - 1, a.work(), work_length); }},
        {"work area one short", DM_WORK_TOO_SMALL,
         [&](BestArena& a) { return dm_best(a.samples(), count, a.stream(), length, a.work(), work_length - 1); }},
        {"stream inside the samples", DM_BUFFERS_OVERLAP,
         [&](BestArena& a) { return dm_best(a.samples(), count, a.stream() - 200, length, a.work(), work_length); }},
        {"work area over the samples' last byte", DM_BUFFERS_OVERLAP,
         [&](BestArena& a) {
             // Starts the work area at byte 319 of the arena, 1024 - (1024 - 319), which is the
             // last of the 64 samples.
             return dm_best(a.samples(), count, a.stream(), length, a.work() - (BestArena::work_at - 319), work_length);
         }},
        {"work area over the stream's last byte", DM_BUFFERS_OVERLAP,
         [&](BestArena& a) {
             return dm_best(a.samples(), count, a.stream(), length, a.stream() + length - 1, work_length);
         }},
    };
    const Bytes samples = random_bytes(count, 11);
    for (const Case& c : cases) {
        BestArena arena(samples);
        EXPECT_EQ(c.call(arena), c.status) << c.name;
        EXPECT_EQ(arena.bytes, BestArena(samples).bytes) << c.name;
    }
}

TEST(Best, TouchingBuffersAndShortInputsWithoutBuffersAreTaken) {
    const Bytes samples = random_bytes(64, 12);
    const std::size_t work_length = dm_best_work_length(64);
    BestArena arena(samples);
    // The three buffers follow each other without a gap: stream at 248, samples at 256, work area
    // at 320. The work area now also covers the arena's usual place for a stream, which this call
    // does not use.
    std::uint8_t* at_samples = arena.bytes.data() + BestArena::samples_at;
    // The stream right before the samples, the work area right after them.
    ASSERT_EQ(dm_best(arena.samples(), 64, at_samples - 8, 8, at_samples + 64, work_length), DM_OK);
    const auto at = arena.bytes.begin() + BestArena::samples_at - 8;
    // Checks that the right bytes came out and not just DM_OK, since a work area that ran into the
    // samples or the stream would spoil them.
    EXPECT_EQ(to_hex(Bytes(at, at + 8)), to_hex(reference::best(samples)));
    EXPECT_EQ(dm_best_work_length(7), 0U);
    EXPECT_EQ(dm_best(arena.samples(), 7, nullptr, 0, nullptr, 0), DM_OK);
    EXPECT_EQ(dm_best(nullptr, 0, nullptr, 0, nullptr, 0), DM_OK);
}

struct Measured {
    const char* samples;
    const char* staircase;
    // The expected fields in the order compared, signal energy, error energy, overloaded samples,
    // largest gap, SNR in dB.
    dm_quality quality;
};

TEST(Measure, SetsEachLevelAgainstTheSampleBeforeIt) {
    const double inf = std::numeric_limits<double>::infinity();
    // Level k + 1 answers sample k, so the starting level does not count, not even the 7F in the
    // third case, nor do that case's three samples after the eighth. In the second case the levels
    // 1 to 8 miss 10 by 9 down to 2, and 81 + 64 + 49 + 36 + 25 + 16 + 9 + 4 = 284. A miss of 1,
    // as in the fourth case, is not overload. No error gives +inf, even for silence, and an error
    // on silence gives -inf.
    const std::vector<Measured> cases = {
        {"01 02 03 04 05 06 07 08", "00 01 02 03 04 05 06 07 08", {8, 204, 0, 0, 0, inf}},
        {"0A 0A 0A 0A 0A 0A 0A 0A", "00 01 02 03 04 05 06 07 08", {8, 800, 284, 8, 9, 10 * std::log10(800.0 / 284)}},
        {"01 02 03 04 03 02 01 00 64 9C 64", "7F 01 02 03 04 03 02 01 02", {8, 44, 4, 1, 2, 10 * std::log10(11.0)}},
        {"00 00 00 00 00 00 00 00", "00 01 00 01 00 01 00 01 00", {8, 0, 4, 0, 1, -inf}},
        {"80 80 80 80 80 80 80 80",
         "00 FF FE FD FC FB FA F9 F8",
         {8, 131072, 122060, 8, 127, 10 * std::log10(131072.0 / 122060)}},
        {"00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00", {8, 0, 0, 0, 0, inf}},
    };
    for (const Measured& c : cases) {
        const Bytes samples = from_hex(c.samples);
        const Bytes staircase = from_hex(c.staircase);
        // Starts zeroed, so the three fields that are expected to be 0 in some cases are told
        // apart from a value only by the other cases.
        dm_quality q{};
        ASSERT_EQ(
            dm_measure(as_samples(samples.data()), samples.size(), as_samples(staircase.data()), staircase.size(), &q),
            DM_OK)
            << c.samples;
        EXPECT_EQ(q.compared, c.quality.compared) << c.samples;
        EXPECT_EQ(q.signal_energy, c.quality.signal_energy) << c.samples;
        EXPECT_EQ(q.error_energy, c.quality.error_energy) << c.samples;
        EXPECT_EQ(q.overloaded, c.quality.overloaded) << c.samples;
        EXPECT_EQ(q.largest_gap, c.quality.largest_gap) << c.samples;
        // Allows a few units in the last place for the logarithm, and takes an infinity as equal
        // to one of the same sign.
        EXPECT_DOUBLE_EQ(q.snr_db, c.quality.snr_db) << c.samples;
    }
}

TEST(Measure, RefusesOtherLengthsAndNullPointersAndLeavesTheQualityAlone) {
    // 17 samples make 2 bytes and so 17 levels, as do 16 samples, which is why 17 is the accepted
    // staircase length for both.
    const Bytes samples = random_bytes(17, 13);
    const Bytes staircase(17, 0);
    struct Case {
        const char* name;
        dm_status status;
        std::function<dm_status(dm_quality* q)> call;
    };
    const auto s = as_samples(samples.data());
    const auto l = as_samples(staircase.data());
    // Lengths of 18 and of a null buffer are passed on purpose: the call must answer from the
    // numbers and pointers before it reads a level. Null samples with a count of 0 are a mismatch
    // and not a null pointer, as there is nothing to read.
    const std::vector<Case> cases = {
        {"one level short", DM_LENGTHS_MISMATCH, [&](dm_quality* q) { return dm_measure(s, 16, l, 16, q); }},
        {"one level long", DM_LENGTHS_MISMATCH, [&](dm_quality* q) { return dm_measure(s, 16, l, 18, q); }},
        {"the staircase of 8 samples", DM_LENGTHS_MISMATCH, [&](dm_quality* q) { return dm_measure(s, 17, l, 9, q); }},
        {"fewer than 8 samples", DM_LENGTHS_MISMATCH, [&](dm_quality* q) { return dm_measure(s, 7, l, 1, q); }},
        {"no samples at all", DM_LENGTHS_MISMATCH, [&](dm_quality* q) { return dm_measure(nullptr, 0, l, 1, q); }},
        {"no samples", DM_NULL_POINTER, [&](dm_quality* q) { return dm_measure(nullptr, 16, l, 17, q); }},
        {"no staircase", DM_NULL_POINTER, [&](dm_quality* q) { return dm_measure(s, 16, nullptr, 17, q); }},
        {"no quality", DM_NULL_POINTER, [&](dm_quality*) { return dm_measure(s, 16, l, 17, nullptr); }},
    };
    for (const Case& c : cases) {
        dm_quality q{};
        // One field marked beforehand stands for the whole result; a refused call that filled it
        // in would overwrite the mark.
        q.compared = untouched;
        EXPECT_EQ(c.call(&q), c.status) << c.name;
        EXPECT_EQ(q.compared, untouched) << c.name;
    }
    dm_quality q{};
    EXPECT_EQ(dm_measure(s, 17, l, 17, &q), DM_OK);
    // The 17th sample has no level of its own, so 16 are compared.
    EXPECT_EQ(q.compared, 16U);
}

template <class State>
bool same_state(const State& a, const State& b) {
    // Compares all the bytes, the reserved ones included, so a refused call may not change even
    // those. It needs a state that was copied whole.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A streaming refusal is tried on a state in the middle of a stream, or on a
// new one: it must leave the state, the arena and the count as they were, and
// the stream must go on as if it had not come.
struct StreamingRefusal {
    std::string name;
    dm_status status;
    // A new state differs from a running one mainly in the decoder, which then owes the starting
    // level and needs room for one level more.
    bool new_state;
    // The state comes as void* so that one struct serves encoder and decoder; the cases cast it
    // back to their own type. `needed` is the output length the unfaulted call would have.
    std::function<dm_status(void* state, Arena& arena, std::size_t needed, std::size_t* written)> call;
};

// 13 samples: one byte out, the level 13 away from 0 and five codes waiting.
constexpr std::size_t samples_before = 13;
// Three bytes are 24 moves, so the decoder has given 25 levels, the starting one included, when
// the refusal comes.
constexpr std::size_t stream_before = 3;

TEST(StreamingEncoder, RefusedWritesAndEndsLeaveTheStateAsItWas) {
    auto encoder = [](void* state) { return static_cast<dm_encoder*>(state); };
    // `needed` is 8 in both states: 77 / 8 - 13 / 8 with 13 samples taken, and 64 / 8 for a new
    // one. So needed - 1 leaves room for seven bytes that must not be written either.
    const std::vector<StreamingRefusal> refusals = {
        {"no state", DM_NULL_POINTER, false,
         [](void*, Arena& a, std::size_t needed, std::size_t* written) {
             return dm_encoder_write(nullptr, as_samples(a.input()), pack_input, a.output(), needed, written);
         }},
        {"no count", DM_NULL_POINTER, false,
         [=](void* s, Arena& a, std::size_t needed, std::size_t*) {
             return dm_encoder_write(encoder(s), as_samples(a.input()), pack_input, a.output(), needed, nullptr);
         }},
        {"no samples", DM_NULL_POINTER, false,
         [=](void* s, Arena& a, std::size_t needed, std::size_t* written) {
             return dm_encoder_write(encoder(s), nullptr, pack_input, a.output(), needed, written);
         }},
        {"no stream", DM_NULL_POINTER, false,
         [=](void* s, Arena& a, std::size_t needed, std::size_t* written) {
             return dm_encoder_write(encoder(s), as_samples(a.input()), pack_input, nullptr, needed, written);
         }},
        {"room one short", DM_OUTPUT_TOO_SMALL, false,
         [=](void* s, Arena& a, std::size_t needed, std::size_t* written) {
             return dm_encoder_write(encoder(s), as_samples(a.input()), pack_input, a.output(), needed - 1, written);
         }},
        {"room one short, new state", DM_OUTPUT_TOO_SMALL, true,
         [=](void* s, Arena& a, std::size_t needed, std::size_t* written) {
             return dm_encoder_write(encoder(s), as_samples(a.input()), pack_input, a.output(), needed - 1, written);
         }},
        {"stream inside the samples", DM_BUFFERS_OVERLAP, false,
         [=](void* s, Arena& a, std::size_t needed, std::size_t* written) {
             return dm_encoder_write(encoder(s), as_samples(a.input()), pack_input, a.input() + 30, needed, written);
         }},
        {"stream over the samples' first byte", DM_BUFFERS_OVERLAP, false,
         [=](void* s, Arena& a, std::size_t needed, std::size_t* written) {
             // Eight bytes from one before the input would cover the samples 0 to 6.
             return dm_encoder_write(encoder(s), as_samples(a.input()), pack_input, a.input() - 1, needed, written);
         }},
        {"end without a count", DM_NULL_POINTER, false,
         [=](void* s, Arena&, std::size_t, std::size_t*) { return dm_encoder_end(encoder(s), nullptr); }},
        {"end without a state", DM_NULL_POINTER, false,
         [](void*, Arena&, std::size_t, std::size_t* uncoded) { return dm_encoder_end(nullptr, uncoded); }},
    };
    // 13 + 64 + 100 samples: those taken before, those of the refused call, and some to go on
    // with. The model codes them in one piece, and the stream with a refusal in the middle must
    // come to the same.
    const Bytes samples = sample_inputs(samples_before + pack_input + 100, 11)[0].bytes;
    const Bytes whole = reference::pack(samples);
    for (const StreamingRefusal& refusal : refusals) {
        const std::size_t before = refusal.new_state ? 0 : samples_before;
        dm_encoder state;
        dm_encoder_init(&state);
        // Holds what is complete before the refusal, 13 / 8 = 1 byte, or nothing for a new state.
        Bytes stream(before / 8);
        std::size_t written = 0;
        ASSERT_EQ(dm_encoder_write(&state, as_samples(samples.data()), before, stream.data(), stream.size(), &written),
                  DM_OK);
        // A copy taken right before the refused call, to compare the state with afterwards.
        const dm_encoder kept = state;
        const Bytes next(samples.begin() + static_cast<std::ptrdiff_t>(before),
                         samples.begin() + static_cast<std::ptrdiff_t>(before + pack_input));
        Arena arena(next);
        written = untouched;
        EXPECT_EQ(refusal.call(&state, arena, (before + pack_input) / 8 - before / 8, &written), refusal.status)
            << refusal.name;
        EXPECT_EQ(arena.bytes, Arena(next).bytes) << refusal.name;
        EXPECT_EQ(written, untouched) << refusal.name;
        EXPECT_TRUE(same_state(state, kept)) << refusal.name;
        // The stream goes on: a state with the same bytes codes the rest.
        const Bytes rest(samples.begin() + static_cast<std::ptrdiff_t>(before), samples.end());
        // Feeds again the 64 samples that were refused, then the rest. `before` tells the helper
        // how many samples the state has taken, since the five waiting codes decide how many bytes
        // each chunk completes.
        const Bytes tail = encode_in_chunks(state, rest, {pack_input, rest.size() - pack_input}, before);
        EXPECT_EQ(stream, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(stream.size())))
            << refusal.name;
        EXPECT_EQ(tail, Bytes(whole.begin() + static_cast<std::ptrdiff_t>(stream.size()), whole.end())) << refusal.name;
    }
}

TEST(StreamingDecoder, RefusedWritesAndEndsLeaveTheStateAsItWas) {
    auto decoder = [](void* state) { return static_cast<dm_decoder*>(state); };
    // The plain write into the arena's usual output, for the cases in which only the room differs.
    auto write = [=](void* s, Arena& a, std::size_t needed, std::size_t* written) {
        return dm_decoder_write(decoder(s), a.input(), expand_input, as_samples(a.output()), needed, written);
    };
    const std::vector<StreamingRefusal> refusals = {
        {"no state", DM_NULL_POINTER, false,
         [](void*, Arena& a, std::size_t needed, std::size_t* written) {
             return dm_decoder_write(nullptr, a.input(), expand_input, as_samples(a.output()), needed, written);
         }},
        {"no count", DM_NULL_POINTER, false,
         [=](void* s, Arena& a, std::size_t needed, std::size_t*) {
             return dm_decoder_write(decoder(s), a.input(), expand_input, as_samples(a.output()), needed, nullptr);
         }},
        {"no stream", DM_NULL_POINTER, false,
         [=](void* s, Arena& a, std::size_t needed, std::size_t* written) {
             return dm_decoder_write(decoder(s), nullptr, expand_input, as_samples(a.output()), needed, written);
         }},
        {"no staircase", DM_NULL_POINTER, false,
         [=](void* s, Arena& a, std::size_t needed, std::size_t* written) {
             return dm_decoder_write(decoder(s), a.input(), expand_input, nullptr, needed, written);
         }},
        {"no staircase for the starting level alone", DM_NULL_POINTER, true,
         [=](void* s, Arena& a, std::size_t, std::size_t* written) {
             // No stream byte is given, yet a new state has its starting level to write, so a null
             // staircase with room for one is refused.
             return dm_decoder_write(decoder(s), a.input(), 0, nullptr, 1, written);
         }},
        {"room one short", DM_OUTPUT_TOO_SMALL, false,
         [=](void* s, Arena& a, std::size_t needed, std::size_t* written) { return write(s, a, needed - 1, written); }},
        {"room one short, new state", DM_OUTPUT_TOO_SMALL, true,
         [=](void* s, Arena& a, std::size_t needed, std::size_t* written) { return write(s, a, needed - 1, written); }},
        {"no room for the starting level alone", DM_OUTPUT_TOO_SMALL, true,
         [=](void* s, Arena& a, std::size_t, std::size_t* written) {
             // The same debt with a proper pointer and no room. On a state that has started, an
             // empty write needs no room at all.
             return dm_decoder_write(decoder(s), a.input(), 0, as_samples(a.output()), 0, written);
         }},
        {"staircase over the stream", DM_BUFFERS_OVERLAP, false,
         [=](void* s, Arena& a, std::size_t needed, std::size_t* written) {
             return dm_decoder_write(decoder(s), a.input(), expand_input, as_samples(a.input() + 4), needed, written);
         }},
        {"stream inside the staircase", DM_BUFFERS_OVERLAP, true,
         [=](void* s, Arena& a, std::size_t needed, std::size_t* written) {
             // The 65 levels of a new state would reach from 30 bytes before the stream to 34
             // after its start and so cover all of it.
             return dm_decoder_write(decoder(s), a.input(), expand_input, as_samples(a.input() - 30), needed, written);
         }},
        // The length is checked first: these buffers are far shorter.
        {"a stream too long for any staircase", DM_TOO_LONG, false,
         [=](void* s, Arena& a, std::size_t, std::size_t* written) {
             return dm_decoder_write(decoder(s), a.input(), longest_stream + 1, as_samples(a.output()), SIZE_MAX,
                                     written);
         }},
        {"a stream too long for any staircase, new state", DM_TOO_LONG, true,
         [=](void* s, Arena& a, std::size_t, std::size_t* written) {
             return dm_decoder_write(decoder(s), a.input(), longest_stream + 1, as_samples(a.output()), SIZE_MAX,
                                     written);
         }},
        {"end without a count", DM_NULL_POINTER, true,
         [=](void* s, Arena& a, std::size_t, std::size_t*) {
             return dm_decoder_end(decoder(s), as_samples(a.output()), 1, nullptr);
         }},
        {"end without a state", DM_NULL_POINTER, true,
         [](void*, Arena& a, std::size_t, std::size_t* written) {
             return dm_decoder_end(nullptr, as_samples(a.output()), 1, written);
         }},
        {"end without room for the starting level", DM_OUTPUT_TOO_SMALL, true,
         [=](void* s, Arena& a, std::size_t, std::size_t* written) {
             // Only a state that has not written its starting level needs room at its end, so the
             // cases about the end's staircase use a new one.
             return dm_decoder_end(decoder(s), as_samples(a.output()), 0, written);
         }},
        {"end without a staircase for the starting level", DM_NULL_POINTER, true,
         [=](void* s, Arena&, std::size_t, std::size_t* written) {
             return dm_decoder_end(decoder(s), nullptr, 1, written);
         }},
    };
    const Bytes stream = stream_inputs(stream_before + expand_input + 40, 12)[0].bytes;
    const Bytes whole = reference::expand(stream);
    for (const StreamingRefusal& refusal : refusals) {
        const std::size_t before = refusal.new_state ? 0 : stream_before;
        dm_decoder state;
        dm_decoder_init(&state);
        Bytes levels;
        // A new state is left without any write, not given an empty one as in the encoder's test:
        // an empty write would already hand out the starting level and the state would be new no
        // longer.
        if (before != 0) {
            levels.resize(8 * before + 1);
            std::size_t written = 0;
            ASSERT_EQ(
                dm_decoder_write(&state, stream.data(), before, as_samples(levels.data()), levels.size(), &written),
                DM_OK);
        }
        const dm_decoder kept = state;
        const Bytes next(stream.begin() + static_cast<std::ptrdiff_t>(before),
                         stream.begin() + static_cast<std::ptrdiff_t>(before + expand_input));
        Arena arena(next);
        std::size_t written = untouched;
        // 64 levels for a running state and 65 for a new one, which still owes the first.
        EXPECT_EQ(refusal.call(&state, arena, 8 * expand_input + (before == 0 ? 1 : 0), &written), refusal.status)
            << refusal.name;
        EXPECT_EQ(arena.bytes, Arena(next).bytes) << refusal.name;
        EXPECT_EQ(written, untouched) << refusal.name;
        EXPECT_TRUE(same_state(state, kept)) << refusal.name;
        const Bytes rest(stream.begin() + static_cast<std::ptrdiff_t>(before), stream.end());
        // The last argument tells the helper whether the starting level is already in `levels`, so
        // that it is neither expected twice nor missed.
        const Bytes tail = decode_in_chunks(state, rest, {expand_input, rest.size() - expand_input}, before != 0);
        EXPECT_EQ(levels, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(levels.size())))
            << refusal.name;
        EXPECT_EQ(tail, Bytes(whole.begin() + static_cast<std::ptrdiff_t>(levels.size()), whole.end())) << refusal.name;
    }
}

TEST(Streaming, TouchingBuffersAndEmptyOnesWithoutAPointerAreTaken) {
    // 77 samples make 9 bytes and leave 5 codes over; the three writes below take 13, 2 and 62 of
    // them.
    const Bytes samples = sample_inputs(pack_input + samples_before, 13)[0].bytes;
    const Bytes stream = reference::pack(samples);
    Arena arena(samples);
    std::uint8_t* in = arena.input();
    dm_encoder encoder;
    dm_encoder_init(&encoder);
    std::size_t written = untouched;
    // Right before the samples; then 2 samples that complete no byte; then
    // right before the rest, over samples that earlier chunks took.
    ASSERT_EQ(dm_encoder_write(&encoder, as_samples(in), samples_before, in - 1, 1, &written), DM_OK);
    // 13 samples complete one byte, which lies directly before the first sample.
    EXPECT_EQ(in[-1], stream[0]);
    ASSERT_EQ(dm_encoder_write(&encoder, as_samples(in + samples_before), 2, nullptr, 0, &written), DM_OK);
    EXPECT_EQ(written, 0U);
    // 15 samples are taken by now. The other 62 complete 77 / 8 - 15 / 8 = 8 bytes, which go over
    // the samples 7 to 14, already coded and no longer needed.
    std::uint8_t* rest = in + samples_before + 2;
    ASSERT_EQ(dm_encoder_write(&encoder, as_samples(rest), pack_input - 2, rest - 8, 8, &written), DM_OK);
    EXPECT_EQ(Bytes(rest - 8, rest), Bytes(stream.begin() + 1, stream.end()));

    const Bytes codes = random_bytes(expand_input, 14);
    const Bytes levels = reference::expand(codes);
    Arena codes_arena(codes);
    in = codes_arena.input();
    dm_decoder decoder;
    dm_decoder_init(&decoder);
    // Half right before the stream, half right after it.
    ASSERT_EQ(dm_decoder_write(&decoder, in, 4, as_samples(in - 33), 33, &written), DM_OK);
    // The starting level is out by now, so an empty write needs neither a stream nor a staircase.
    ASSERT_EQ(dm_decoder_write(&decoder, nullptr, 0, nullptr, 0, &written), DM_OK);
    EXPECT_EQ(written, 0U);
    ASSERT_EQ(dm_decoder_write(&decoder, in + 4, 4, as_samples(in + 8), 32, &written), DM_OK);
    ASSERT_EQ(dm_decoder_end(&decoder, nullptr, 0, &written), DM_OK);
    EXPECT_EQ(written, 0U);
    // The first half gave 1 + 4 * 8 = 33 levels and the second 32, and together they must be the
    // model's 65.
    EXPECT_EQ(Bytes(in - 33, in), Bytes(levels.begin(), levels.begin() + 33));
    EXPECT_EQ(Bytes(in + 8, in + 40), Bytes(levels.begin() + 33, levels.end()));
}

// States that no call leaves: refused by every call, and left as they were.
TEST(Streaming, StatesThatNoCallLeavesAreRefused) {
    struct EncoderCase {
        std::string name;
        dm_encoder state;
    };
    // The fields are level, waiting codes, their count and the reserved byte. Seven codes at most
    // can wait, and with a count of 3 only the bits 0 to 2 may be set, while 0x09 has bit 3. Whole
    // bytes are eight moves each, so the level is odd exactly when the count is. Each row breaks
    // one rule and keeps the others.
    const std::vector<EncoderCase> encoders = {
        {"8 codes waiting", {0, 0x55, 8, 0}},
        {"a code above the count", {1, 0x09, 3, 0}},
        {"odd level after an even count", {1, 0, 0, 0}},
        {"even level after an odd count", {-2, 0x01, 1, 0}},
        {"the reserved byte set", {0, 0, 0, 1}},
    };
    const Bytes samples = random_bytes(pack_input, 15);
    for (const EncoderCase& c : encoders) {
        dm_encoder state = c.state;
        Arena arena(samples);
        std::size_t count = untouched;
        // Room for 100 bytes where 8 are needed, so only the state can be the reason for the
        // refusal.
        EXPECT_EQ(dm_encoder_write(&state, as_samples(arena.input()), pack_input, arena.output(), 100, &count),
                  DM_BAD_STATE)
            << c.name;
        EXPECT_EQ(dm_encoder_end(&state, &count), DM_BAD_STATE) << c.name;
        EXPECT_EQ(count, untouched) << c.name;
        EXPECT_TRUE(same_state(state, c.state)) << c.name;
        EXPECT_EQ(arena.bytes, Arena(samples).bytes) << c.name;
    }
    struct DecoderCase {
        std::string name;
        dm_decoder state;
    };
    // The fields are level, started and the two reserved bytes. Until it has started, a state can
    // only be at level 0, and `started` is 0 or 1.
    const std::vector<DecoderCase> decoders = {
        {"started 2", {0, 2, {0, 0}}},
        {"a level before the start", {5, 0, {0, 0}}},
        {"a reserved byte set", {0, 1, {0, 1}}},
    };
    for (const DecoderCase& c : decoders) {
        dm_decoder state = c.state;
        Arena arena(samples);
        std::size_t count = untouched;
        EXPECT_EQ(dm_decoder_write(&state, arena.input(), expand_input, as_samples(arena.output()), 100, &count),
                  DM_BAD_STATE)
            << c.name;
        EXPECT_EQ(dm_decoder_end(&state, as_samples(arena.output()), 100, &count), DM_BAD_STATE) << c.name;
        EXPECT_EQ(count, untouched) << c.name;
        EXPECT_TRUE(same_state(state, c.state)) << c.name;
        EXPECT_EQ(arena.bytes, Arena(samples).bytes) << c.name;
    }
}

// States at the range ends of what the calls leave go on like any other.
TEST(Streaming, StatesAtTheRangeEndsAreTaken) {
    struct Case {
        dm_encoder state;
        std::string samples;
        std::string stream;
    };
    // Each row has just the samples that fill the byte: 1 after 7 codes, 2 after 6, 8 after none.
    // A sample of 127 at level 127 gives a fall, so bit 7 stays clear and 7F comes out. A sample
    // of -128 at level -128 gives a rise and the next one a fall, which sets bit 6 only, 40; eight
    // of them alternate to 55. So the level does not leave the range at either end.
    const std::vector<Case> cases = {
        {{127, 0x7F, 7, 0}, "7F", "7F"},
        {{-128, 0x00, 6, 0}, "80 80", "40"},
        {{-128, 0x00, 0, 0}, "80 80 80 80 80 80 80 80", "55"},
    };
    for (const Case& c : cases) {
        dm_encoder state = c.state;
        const Bytes samples = from_hex(c.samples);
        std::uint8_t byte = 0;
        std::size_t written = 0;
        ASSERT_EQ(dm_encoder_write(&state, as_samples(samples.data()), samples.size(), &byte, 1, &written), DM_OK)
            << c.samples;
        EXPECT_EQ(to_hex(Bytes(&byte, &byte + written)), c.stream) << c.samples;
    }
    // The decoder's level wraps: from -1 (0xFF), eight rises.
    dm_decoder decoder = {-1, 1, {0, 0}};
    // Eight levels and not nine, because the state is marked as started.
    std::uint8_t levels[8];
    std::size_t written = 0;
    const std::uint8_t rises = 0xFF;
    ASSERT_EQ(dm_decoder_write(&decoder, &rises, 1, as_samples(levels), 8, &written), DM_OK);
    EXPECT_EQ(to_hex(Bytes(levels, levels + written)), "00 01 02 03 04 05 06 07");
}

}  // namespace
