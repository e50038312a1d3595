/*
 * Checks the encoding of float recordings into delta streams: the rounding of samples, the
 * least-squares encoder, the search for the best gain, the calls' refusals and the vector paths.
 * Samples times a scale become targets in sixteenths of a level, an encoder turns these into a
 * stream, and the quality is the squared gap between targets and staircase. Expected results come
 * from plain loops, from trying all code sequences, from the portable path or from another call
 * that must agree. The gain search is run both in one call and in rounds, where the caller encodes
 * the gains handed out and gives each result back before the next round.
 */
#include "recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "best_encoder.h"
#include "best_paths.h"
#include "dmcodec.h"
#include "recording_paths.h"
#include "reference_loops.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Floats = std::vector<float>;
using RecordingPath = dm::PathTable<dm::RecordingFunction>::Path;

// Three settings for the same encoder. The tests expect the same stream under each of them, so
// limits may change how the work is divided but not one bit of the result.
constexpr dm::BestLimits tiny_limits{8, 16, 2};
constexpr dm::BestLimits small_limits{24, 48, 3};
constexpr dm::BestLimits medium_limits{256, 512, 3};

// Noise about a slow wave, with runs of one value (silence, a held level)
// and stretches past full scale, so that clamping, runs and ties all occur.
Floats recording_like(std::size_t length, unsigned seed) {
    // The numbers that std::normal_distribution draws from one seed may differ between standard
    // libraries, so tests on these samples compare results made in the same run and not fixed
    // bytes.
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0F, 0.05F);
    Floats samples(length);
    for (std::size_t k = 0; k < length; ++k) {
        const double wave = 0.7 * std::sin(static_cast<double>(k) * 0.01 * (1 + seed % 5));
        samples[k] = static_cast<float>(wave) + noise(random);
    }
    // Silence from one fifth of the way in: of 5003 samples, 1000 to 1713. At 8 samples this is
    // sample 1 alone, and the loud stretch below is empty, as 8 / 9 is 0.
    for (std::size_t k = length / 5; k < length / 5 + length / 7; ++k) {
        samples[k] = 0.0F;
    }
    for (std::size_t k = length / 2; k < length / 2 + length / 9; ++k) {
        // Changes side at multiples of 150 samples, with both values beyond full scale, so the
        // targets are clamped at either end.
        samples[k] = k % 300 < 150 ? 1.4F : -1.3F;
    }
    return samples;
}

std::vector<std::int32_t> targets_of(const Floats& samples, double scale) {
    std::vector<std::int32_t> targets(samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k) {
        targets[k] = dm::recording::target_of(samples[k], scale);
    }
    return targets;
}

Bytes reference_stream(const Floats& samples, double scale) {
    Bytes stream(samples.size() / 8);
    const std::vector<std::int32_t> targets = targets_of(samples, scale);
    // The plain encoder has to report 1 before its stream can serve as the expected one. EXPECT is
    // used because the function returns a value.
    EXPECT_EQ(reference_best_targets(targets.data(), targets.size(), stream.data()), 1);
    return stream;
}

Bytes run_path(const RecordingPath& path, const Floats& samples, double scale, bool prepared,
               const dm::BestLimits& limits) {
    // The work space is sized for the same limits that the path is then run with; the two must go
    // together.
    std::vector<std::uint8_t> work(dm::best_work_length(samples.size(), limits));
    // Filled with 5A beforehand, so that a byte the path leaves unwritten does not pass for a zero
    // that it wrote.
    Bytes stream(samples.size() / 8, 0x5A);
    path.function(samples.data(), samples.size(), scale, prepared, stream.data(), work.data(), limits);
    return stream;
}

// The sum of (T_{k-1} - 16 L_k)^2 of a code sequence, or none where the
// staircase leaves -128..127.
std::uint64_t cost_of(const std::vector<std::int32_t>& targets, unsigned codes, std::size_t count, bool& in_range) {
    // Codes are read from the lowest bit up, one step of the level each, and the gap is taken
    // after the step. With a first target of 24, level 1.5, a rise leaves 24 - 16 = 8 and costs
    // 64, while a fall leaves 24 + 16 = 40 and costs 1600.
    std::uint64_t cost = 0;
    int level = 0;
    in_range = true;
    for (std::size_t k = 0; k < count; ++k) {
        level += (codes >> k & 1U) != 0 ? 1 : -1;
        // Once false it stays false, even if the level comes back. The sum is still returned then,
        // so the caller has to look at in_range before using it.
        in_range = in_range && level >= -128 && level <= 127;
        const std::int64_t gap = targets[k] - 16 * level;
        cost += static_cast<std::uint64_t>(gap * gap);
    }
    return cost;
}

// The expected stream is computed once per scale and length, and then each path must give it under
// four sets of limits. Lengths such as 203 and 5003 leave 3 samples that fill no byte. At scale
// 300 much of the wave is clamped, as a sample of 0.43 already passes level 128, while at 40 even
// 1.4 is only level 56.
TEST(RecordingEncoder, EveryPathIsTheLeastSquaresStreamAcrossBlocksCheckpointsAndScales) {
    for (const double scale : {128.0F, 40.0F, 300.0F}) {
        for (const std::size_t length : {8U, 40U, 203U, 1000U, 5003U}) {
            const Floats samples = recording_like(length, static_cast<unsigned>(length));
            const Bytes expected = reference_stream(samples, scale);
            for (const RecordingPath& path : dm::best_recording_paths()) {
                for (const dm::BestLimits& limits : {tiny_limits, small_limits, medium_limits, dm::best_limits}) {
                    EXPECT_EQ(run_path(path, samples, scale, false, limits), expected)
                        << path.name << ", " << length << " samples at scale " << scale << ", block "
                        << limits.longest_block;
                }
            }
        }
    }
}

// Tries all 65536 code sequences for 16 samples, so the expected stream does not rest on any
// clever search. Sixteen steps keep the level within -16..16, far from the ends of the range.
TEST(RecordingEncoder, IsTheBestOfEveryCodeSequenceAndRisesFirstAmongEqualOnes) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sixteenths(-40, 40);
    for (unsigned round = 0; round < 24; ++round) {
        // Whole and half units make ties; any sixteenth makes none.
        Floats samples(16);
        for (float& sample : samples) {
            const int value = sixteenths(random);
            // Even rounds turn the draw into a multiple of 8 sixteenths: 37 / 2 * 8 is 144, level
            // 9. Odd rounds keep any sixteenth from -40 to 40. Dividing by 16 * 128, a power of
            // two, is exact in a float, so at scale 128 the target is the very number drawn.
            sample = static_cast<float>(round % 2 == 0 ? value / 2 * 8 : value) / (16.0F * 128.0F);
        }
        const std::vector<std::int32_t> targets = targets_of(samples, 128.0F);
        unsigned best = 0;
        std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
        for (unsigned codes = 0; codes < 1U << 16; ++codes) {
            bool in_range = false;
            const std::uint64_t cost = cost_of(targets, codes, 16, in_range);
            // Among equal sums, the one that rises at the first code where they differ.
            const unsigned first_difference = (codes ^ best) & (~(codes ^ best) + 1);
            if (in_range && (cost < least || (cost == least && (codes & first_difference) != 0))) {
                least = cost;
                best = codes;
            }
        }
        // The first eight codes are the low bits and make up the first byte of the stream.
        const Bytes expected{static_cast<std::uint8_t>(best & 0xFFU), static_cast<std::uint8_t>(best >> 8)};
        for (const RecordingPath& path : dm::best_recording_paths()) {
            EXPECT_EQ(run_path(path, samples, 128.0F, false, tiny_limits), expected)
                << path.name << ", round " << round;
        }
    }
}

// With the prepared flag set, a path given floats must write what the encoder for sample files
// writes for the same samples once they are rounded to whole levels. The two sides also run under
// different limits, as best_delta_stream takes none here and the paths get small_limits.
TEST(RecordingEncoder, AgainstPreparedSamplesIsDmbestOfTheSampleFile) {
    const Floats samples = recording_like(3001, 3);
    for (const double scale : {128.0F, 75.5F}) {
        Bytes prepared(samples.size());
        // prepare writes signed samples and best_delta_stream reads bytes. The cast lets both use
        // one buffer, which the language allows for the signed and unsigned forms of one type.
        dm::recording::prepare(samples.data(), samples.size(), scale, reinterpret_cast<std::int8_t*>(prepared.data()));
        Bytes expected(samples.size() / 8);
        std::vector<std::uint8_t> work(dm::best_work_length(samples.size()));
        dm::best_delta_stream(prepared.data(), prepared.size(), expected.data(), work.data());
        for (const RecordingPath& path : dm::best_recording_paths()) {
            EXPECT_EQ(run_path(path, samples, scale, true, small_limits), expected) << path.name << " at " << scale;
        }
    }
}

// Both roundings act as floor(x + 1/2), on sixteenths for the target and on whole levels for the
// prepared sample. Level -1.5 is thus target -24 exactly, but prepared sample floor(-1.0) = -1.
// Targets are held within -2048..2048, which is level -128 to 128, whereas a prepared sample stops
// at 127.
TEST(RecordingLevels, RoundHalvesUpClampTargetsAndClipPreparedSamples) {
    struct Case {
        float sample;
        int target;
        int prepared;
    };
    // At scale 128: a level of 1/32 is half a sixteenth, 1/256 half a unit.
    const Case cases[] = {
        {0.0F, 0, 0},
        {1.0F / 4096.0F, 1, 0},     // level 1/32: half a sixteenth rounds up
        {-1.0F / 4096.0F, 0, 0},    // and -1/32 up to 0
        {1.0F / 256.0F, 8, 1},      // level 0.5: half a unit rounds up
        {-1.0F / 256.0F, -8, 0},    // -0.5 up to 0
        {-3.0F / 256.0F, -24, -1},  // -1.5 up to -1
        {0.5F, 1024, 64},
        {1.0F, 2048, 127},  // full scale is level 128, clipped to 127
        {-1.0F, -2048, -128},
        {3.0F, 2048, 127},  // past full scale: clamped and clipped
        {-1e30F, -2048, -128},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dm::recording::target_of(c.sample, 128.0F), c.target) << c.sample;
        EXPECT_EQ(dm::recording::prepared_of(c.sample, 128.0F), c.prepared) << c.sample;
    }
}

TEST(RecordingLevels, ThePeakIsTheLargestMagnitudeWhereverItLiesAndNothingWhenASampleIsNotFinite) {
    constexpr float largest = std::numeric_limits<float>::max();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Each has its own trap: -0.75 needs the magnitude and not the value, the smallest subnormal
    // must not be lost as zero when it stands alone, and the largest floats are still finite and
    // must be returned as the peak.
    const float odd_ones[] = {
        -0.0F, std::numeric_limits<float>::denorm_min(), -0.75F, largest, -largest, infinity, -infinity, nan, -nan};
    // The odd sample at every place of lengths around the lanes the
    // maximum is taken in, among samples of magnitude 0.25 and less.
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t place = 0; place < length; ++place) {
            for (const float odd_one : odd_ones) {
                std::vector<float> samples(length);
                for (std::size_t k = 0; k < length; ++k) {
                    // Magnitudes run from 0.0625 to 0.25 with both signs, so the largest one is
                    // often that of a negative sample.
                    samples[k] = (k % 3 == 0 ? -0.25F : 0.125F) * (k % 2 == 0 ? 1.0F : 0.5F);
                }
                samples[place] = odd_one;
                std::optional<float> expected = 0.0F;
                for (const float sample : samples) {
                    // Tested before the maximum is taken, as comparisons with a NaN are false and
                    // std::max would keep the earlier value. One sample that is not finite leaves
                    // no peak at all, whatever the others are.
                    if (!std::isfinite(sample)) {
                        expected.reset();
                        break;
                    }
                    expected = std::max(*expected, std::fabs(sample));
                }
                EXPECT_EQ(dm::recording::peak_of(samples.data(), length), expected)
                    << "length " << length << ", " << odd_one << " at " << place;
            }
        }
    }
    // No samples means a peak of 0 and not the empty answer, and the null pointer is allowed at
    // length 0.
    EXPECT_EQ(dm::recording::peak_of(nullptr, 0), 0.0F);
}

TEST(RecordingLevels, AGainMakesThePeakThatManyDecibelsBelowFullScale) {
    const Floats samples{0.25F, -0.5F, 0.1F, 0.0F, 0.3F, -0.2F, 0.45F, -0.05F};
    struct Case {
        int gain;
        int peak;  // the prepared sample of -0.5
    };
    // Gains count in quarters of a decibel, and 0 puts the peak at full scale, level 128. A gain
    // of -24 is -6 dB, so the peak gets 128 * 0.501 = 64.2 levels and rounds to 64; -80 is -20 dB,
    // 12.8 levels, rounded to 13. Without a gain the scale is a plain 128 and 0.5 becomes 64.
    const Case cases[] = {{DM_NO_GAIN, -64}, {0, -128}, {-24, -64}, {-80, -13}, {DM_LOWEST_GAIN, -1}};
    for (const Case& c : cases) {
        std::vector<std::int8_t> prepared(samples.size());
        ASSERT_EQ(dm_prepare(samples.data(), samples.size(), c.gain, prepared.data(), prepared.size()), DM_OK);
        EXPECT_EQ(prepared[1], c.peak) << "gain " << c.gain;
        // Scaled down by 2^-140, past where 128 over the peak fits a float:
        // the peak gets the same level and silence stays silent.
        Floats tiny(samples);
        for (float& sample : tiny) {
            // The peak becomes 2^-141, a subnormal that a float still holds exactly, while 128
            // divided by it would be 2^148, beyond the float range. Samples such as 0.1 lose bits
            // here, so only the peak and the zero are compared.
            sample = std::ldexp(sample, -140);
        }
        // Without a gain the scale does not follow the peak, and so small a recording would just
        // round to zeros.
        if (c.gain != DM_NO_GAIN) {
            ASSERT_EQ(dm_prepare(tiny.data(), tiny.size(), c.gain, prepared.data(), prepared.size()), DM_OK);
            EXPECT_EQ(prepared[1], c.peak) << "gain " << c.gain << " of a tiny recording";
            EXPECT_EQ(prepared[3], 0) << "gain " << c.gain << " of a tiny recording";
        }
    }
    // Silence takes no gain: nothing to scale its peak by.
    const Floats silence(16, 0.0F);
    // Starts as fives, so the zeros expected below must have been written by the call.
    std::vector<std::int8_t> prepared(16, 5);
    ASSERT_EQ(dm_prepare(silence.data(), silence.size(), -12, prepared.data(), prepared.size()), DM_OK);
    EXPECT_EQ(prepared, std::vector<std::int8_t>(16, 0));
}

// A 16-bit mono WAV fixture as floats, full scale 32768.
Floats wav_samples(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // The extra brackets around the first iterator keep the line from being read as the
    // declaration of a function. A file that cannot be opened gives no bytes, and so no samples.
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Skips the 12 bytes that open a RIFF file, then goes from chunk to chunk: each has a name of
    // 4 bytes and a little-endian length of 4 bytes, so the next begins 8 bytes plus that length
    // further on.
    std::size_t place = 12;
    while (place + 8 <= bytes.size() && std::memcmp(&bytes[place], "data", 4) != 0) {
        place += 8 + (bytes[place + 4] | bytes[place + 5] << 8 | bytes[place + 6] << 16 | bytes[place + 7] << 24);
    }
    Floats samples;
    // Takes everything after the data chunk's header as samples, so that chunk has to be the last
    // in the fixture. The cast to 16 bits gives the sign: bytes FF FF are 65535 and become -1.
    for (std::size_t k = place + 8; k + 1 < bytes.size(); k += 2) {
        samples.push_back(static_cast<float>(static_cast<std::int16_t>(bytes[k] | bytes[k + 1] << 8)) / 32768.0F);
    }
    return samples;
}

// Struck notes: decaying partials, as of a plucked instrument.
Floats notes(std::size_t length) {
    Floats samples(length);
    // One note lasts 4000 samples and the four pitches come round again after 16000, so 24000
    // samples hold six notes.
    const double pitches[] = {0.031, 0.047, 0.023, 0.037};
    for (std::size_t k = 0; k < length; ++k) {
        const std::size_t since = k % 4000;
        const double pitch = pitches[k / 4000 % 4];
        // Falls by a factor of e every 900 samples, from 0.8 to about 0.01 at the end of a note,
        // so each recording has both loud and nearly silent parts.
        const double envelope = 0.8 * std::exp(-static_cast<double>(since) / 900.0);
        const double t = static_cast<double>(since);
        samples[k] = static_cast<float>(envelope * (std::sin(pitch * t) + 0.4 * std::sin(2.01 * pitch * t)));
    }
    return samples;
}

// What a search found and the stream it wrote, kept together so that a test can check one against
// the other.
struct Searched {
    dm_search_result result;
    Bytes stream;
};

// Runs the whole search in one call. The work length depends on the method as well as on the
// sample count, so the space is made anew for each call.
Searched search(const Floats& samples, dm_method method) {
    Searched searched{};
    searched.stream.assign(samples.size() / 8, 0);
    std::vector<std::uint8_t> work(dm_search_work_length(samples.size(), method));
    EXPECT_EQ(dm_search(samples.data(), samples.size(), method, searched.stream.data(), searched.stream.size(),
                        work.data(), work.size(), &searched.result),
              DM_OK);
    return searched;
}

// Encodes once at a given gain and returns the quality. The stream goes out only to callers that
// pass a pointer for it; others need the figures alone.
dm_recording_quality encoded(const Floats& samples, int gain, dm_method method, Bytes* stream = nullptr) {
    Bytes written(samples.size() / 8);
    std::vector<std::uint8_t> work(dm_encode_work_length(samples.size(), method));
    dm_recording_quality quality{};
    EXPECT_EQ(dm_encode_recording(samples.data(), samples.size(), gain, method, written.data(), written.size(),
                                  work.data(), work.size(), &quality),
              DM_OK);
    if (stream != nullptr) {
        *stream = written;
    }
    return quality;
}

// The search tries few gains, so it is held against an encode at each point of the grid. It may
// miss the best by less than 0.1 dB, but it may not fall below plain encoding, since no gain is
// its first try and the best try wins.
TEST(GainSearch, IsNeverWorseThanNoGainAndWithinATenthOfADecibelOfTheWholeGrid) {
    if (SWEEPS_GAINS == 0) {
        GTEST_SKIP() << "swept natively: under an emulator the same gains and bytes are checked";
    }
    const Floats recordings[] = {wav_samples(SENTENCE_PATH), notes(24000)};
    for (const Floats& samples : recordings) {
        for (const dm_method method : {DM_METHOD_PACK, DM_METHOD_RECORDING}) {
            const Searched searched = search(samples, method);
            const dm_search_result& found = searched.result;
            // No gain is not a point on the grid that the loop walks, so its result is the value
            // to begin from.
            double best_of_grid = encoded(samples, DM_NO_GAIN, method).snr_db;
            for (int gain = 0; gain >= DM_LOWEST_GAIN; --gain) {
                best_of_grid = std::max(best_of_grid, encoded(samples, gain, method).snr_db);
            }
            EXPECT_LE(found.tries, static_cast<unsigned>(DM_SEARCH_MOST_TRIES));
            EXPECT_EQ(found.tried_gains[0], DM_NO_GAIN);
            EXPECT_GE(found.quality.snr_db, found.tried_snr_db[0]);
            EXPECT_GT(found.quality.snr_db, best_of_grid - 0.1) << "method " << method;
            // The gain printed and given back gives the same stream and figures.
            Bytes again;
            // Encoding again at the found gain must repeat the stream and its error, and measuring
            // that stream must give the same energies. The energies are integers, so they are
            // compared exactly.
            const dm_recording_quality quality = encoded(samples, found.gain, method, &again);
            EXPECT_EQ(again, searched.stream);
            EXPECT_EQ(quality.error_energy, found.quality.error_energy);
            dm_recording_quality measured{};
            ASSERT_EQ(
                dm_measure_recording(samples.data(), samples.size(), found.gain, again.data(), again.size(), &measured),
                DM_OK);
            EXPECT_EQ(measured.signal_energy, found.quality.signal_energy);
            EXPECT_EQ(measured.error_energy, found.quality.error_energy);
        }
    }
}

TEST(GainSearch, KeepsNoGainWhenNoGainDoesBest) {
    // A triangle of one unit a sample, one ahead of the staircase: followed
    // without error at no gain, and at no other.
    Floats samples(800);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // The k + 1 is the lead over the staircase: the level moves before it is compared, so
        // sample 0 must already be level 1. The wave goes up to 100 at phase 100, down to -100 at
        // phase 300 and back to 0 at phase 400, which is 0 again.
        const int phase = static_cast<int>((k + 1) % 400);
        const int level = phase <= 100 ? phase : phase <= 300 ? 200 - phase : phase - 400;
        samples[k] = static_cast<float>(level) / 128.0F;
    }
    for (const dm_method method : {DM_METHOD_PACK, DM_METHOD_RECORDING}) {
        const dm_search_result found = search(samples, method).result;
        EXPECT_EQ(found.gain, DM_NO_GAIN);
        EXPECT_EQ(found.quality.error_energy, 0U);
        // An error of 0 makes the ratio infinite, and the result must say so.
        EXPECT_EQ(found.quality.snr_db, std::numeric_limits<double>::infinity());
    }
}

// What a reporting search told, in order.
void note_try(void* told, unsigned tries) { static_cast<std::vector<unsigned>*>(told)->push_back(tries); }

// Compares the path of the search and not just its outcome: the same gains in the same order with
// the same figures. Decibels are compared with ==, as equal energies should go through the same
// arithmetic.
void expect_same_result(const dm_search_result& a, const dm_search_result& b) {
    EXPECT_EQ(a.gain, b.gain);
    EXPECT_EQ(a.quality.signal_energy, b.quality.signal_energy);
    EXPECT_EQ(a.quality.error_energy, b.quality.error_energy);
    EXPECT_EQ(a.quality.overloaded, b.quality.overloaded);
    EXPECT_EQ(a.quality.largest_gap, b.quality.largest_gap);
    // Ends this helper when the counts differ, since the loop below would otherwise read entries
    // past those the other result filled.
    ASSERT_EQ(a.tries, b.tries);
    for (unsigned k = 0; k < a.tries; ++k) {
        EXPECT_EQ(a.tried_gains[k], b.tried_gains[k]) << "try " << k;
        EXPECT_EQ(a.tried_snr_db[k], b.tried_snr_db[k]) << "try " << k;
    }
}

// A search that reports must find what the silent one finds, with a callback or with a null one.
// The work space is used for both runs, so what the first left in it must not matter to the
// second.
TEST(GainSearch, ReportsEachTryInOrderAndFindsWhatTheSearchFinds) {
    const Floats samples = notes(24000);
    for (const dm_method method : {DM_METHOD_PACK, DM_METHOD_SAMPLES, DM_METHOD_RECORDING}) {
        SCOPED_TRACE(method);
        const Searched plain = search(samples, method);
        std::vector<std::uint8_t> work(dm_search_work_length(samples.size(), method));
        for (const bool told : {true, false}) {
            std::vector<unsigned> tries;
            Bytes stream(samples.size() / 8, 0x5A);
            dm_search_result result{};
            ASSERT_EQ(dm_search_reporting(samples.data(), samples.size(), method, stream.data(), stream.size(),
                                          work.data(), work.size(), &result, told ? note_try : nullptr, &tries),
                      DM_OK);
            expect_same_result(result, plain.result);
            EXPECT_EQ(stream, plain.stream);
            // The callback must have been told 1, 2, 3 and so on up to the number of tries, and
            // nothing when there was none to call.
            std::vector<unsigned> each(told ? result.tries : 0);
            std::iota(each.begin(), each.end(), 1U);
            EXPECT_EQ(tries, each);
        }
    }
}

// A recording made with integers only, so that it is the same floats on
// every system: a wandering tone of random steps with bursts and silences.
Floats integer_recording(std::size_t length) {
    Floats samples(length);
    // Unsigned arithmetic wraps modulo 2^32 by the rules of the language, so the sequence of
    // states is the same everywhere, unlike that of the standard distributions.
    std::uint32_t state = 12345;
    std::int32_t value = 0;
    for (std::size_t k = 0; k < length; ++k) {
        state = state * 1664525U + 1013904223U;
        // The top 12 bits give 0 to 4095, so a step lies within -2048..2047.
        const std::int32_t step = static_cast<std::int32_t>(state >> 20) - 2048;
        // Keeps 15/16 of the value and adds the step, eight times larger in the first 3000 of each
        // 5000 samples. The value stays within 16 * 2048 * 8 = 262144, which a float holds
        // exactly, and the division by 65536 below is exact too.
        value = (value * 15) / 16 + step * (k % 5000 < 3000 ? 8 : 1);
        // Silences the last 499 of each 7000 samples, but the value runs on underneath, so the
        // sound does not begin again from 0.
        samples[k] = k % 7000 > 6500 ? 0.0F : static_cast<float>(value) / 65536.0F;
    }
    return samples;
}

// The 32-bit FNV-1a hash: the byte goes in by xor first and the product wraps modulo 2^32. Passing
// an earlier result as `hash` carries on from it, so two arrays hash as if they stood one after
// the other.
std::uint32_t fnv1a(const Bytes& bytes, std::uint32_t hash = 2166136261U) {
    for (const std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * 16777619U;
    }
    return hash;
}

// Pins the results to fixed numbers instead of to another run. A change that alters the gains
// tried, the rounding or a single bit of a stream shows here even when all the paths still agree
// with each other.
TEST(GainSearch, EverySystemFindsTheSameGainsAndWritesTheSameBytes) {
    const Floats samples = integer_recording(20000);
    struct Case {
        dm_method method;
        int gain;
        std::uint64_t error_energy;
        std::uint32_t hash;
    };
    const Case cases[] = {
        {DM_METHOD_PACK, -75, 4090172, 4026830821U},
        {DM_METHOD_SAMPLES, -68, 4380375, 415254473U},
        {DM_METHOD_RECORDING, -71, 3092918, 3977092402U},
    };
    for (const Case& c : cases) {
        const Searched searched = search(samples, c.method);
        std::vector<std::int8_t> prepared(samples.size());
        // Prepares the samples at the gain that was found, so the hash covers the rounded samples
        // as well as the stream.
        ASSERT_EQ(dm_prepare(samples.data(), samples.size(), searched.result.gain, prepared.data(), prepared.size()),
                  DM_OK);
        const Bytes prepared_bytes(prepared.begin(), prepared.end());
        EXPECT_EQ(searched.result.gain, c.gain) << "method " << c.method;
        EXPECT_EQ(searched.result.quality.error_energy, c.error_energy) << "method " << c.method;
        // The stream is hashed first and the prepared samples after it; the constants hold for
        // that order only.
        EXPECT_EQ(fnv1a(prepared_bytes, fnv1a(searched.stream)), c.hash) << "method " << c.method;
    }
}

// A search in rounds as a caller on threads runs it: each round's gains
// encoded by `encode` (a gain to its quality and stream) and given back in
// the order that `order` puts them, and of the streams only the one that
// the search says to keep after each round.
struct RoundSearch {
    Searched searched;
    // Counts the rounds that handed out gains, not the last call, which hands out none.
    unsigned rounds = 0;
};

using Encoded = std::pair<dm_recording_quality, Bytes>;
using Order = std::function<void(std::vector<int>&)>;

// Shows the order of calls that the search needs: begin once, then ask for a round, give back a
// result for each gain in it and ask which gain is best so far, until a round comes back empty.
// One stream is kept between rounds, and `width` is the most gains a round may hand out.
RoundSearch search_in_rounds(const std::function<Encoded(int)>& encode, unsigned width, const Order& order) {
    std::vector<std::uint8_t> state(dm_search_state_length());
    EXPECT_EQ(dm_search_begin(state.data(), state.size()), DM_OK);
    RoundSearch run;
    Bytes kept;
    std::vector<int> gains(width);
    for (;;) {
        // Starts at 0, so a round that is refused without writing a count ends the loop instead of
        // repeating it.
        unsigned count = 0;
        EXPECT_EQ(dm_search_round(state.data(), state.size(), gains.data(), width, &count), DM_OK);
        if (count == 0) {
            break;
        }
        EXPECT_LE(count, width);
        ++run.rounds;
        // A copy, as `order` rearranges it and may do so freely: the search takes the results of
        // one round in any order.
        std::vector<int> round(gains.begin(), gains.begin() + count);
        order(round);
        // The streams of this round only. They are dropped at the end of the round, apart from the
        // one copied into `kept`.
        std::vector<std::pair<int, Bytes>> streams;
        for (const int gain : round) {
            const Encoded made = encode(gain);
            EXPECT_EQ(dm_search_give(state.data(), state.size(), gain, &made.first), DM_OK) << "gain " << gain;
            streams.emplace_back(gain, made.second);
        }
        // Asked while the search is still going on, so the answer is the best gain so far.
        EXPECT_EQ(dm_search_found(state.data(), state.size(), &run.searched.result), DM_OK);
        // If the best gain belongs to an earlier round, no stream here matches and the one already
        // kept stays.
        for (const auto& [gain, stream] : streams) {
            if (gain == run.searched.result.gain) {
                kept = stream;
            }
        }
    }
    // Asked once more after the empty round, so that the result returned is the final one.
    EXPECT_EQ(dm_search_found(state.data(), state.size(), &run.searched.result), DM_OK);
    run.searched.stream = kept;
    return run;
}

// As handed out, reversed and shuffled.
std::vector<Order> orders_of_results(std::mt19937& random) {
    // The shuffling order holds a reference to the generator, so the generator has to outlive the
    // list.
    return {
        [](std::vector<int>&) {},
        [](std::vector<int>& round) { std::reverse(round.begin(), round.end()); },
        [&random](std::vector<int>& round) { std::shuffle(round.begin(), round.end(), random); },
    };
}

// Quiet and loud, a lone peak over a murmur, silence and the fewest
// samples: searches that end near either end of the grid and in between.
std::vector<std::pair<const char*, Floats>> searched_recordings() {
    // At a hundredth of their size the notes span little more than one level without a gain, so a
    // gain has much to win.
    Floats quiet = notes(6000);
    for (float& sample : quiet) {
        sample *= 0.01F;
    }
    Floats loud(6000);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.0F, 1.0F);
    for (float& sample : loud) {
        sample = noise(random);
    }
    Floats peak = notes(6000);
    for (float& sample : peak) {
        sample *= 0.05F;
    }
    // One sample at full scale over notes at a twentieth of their size. A gain is set by the peak,
    // so this lone sample decides how large the murmur becomes.
    peak[3001] = 1.0F;
    return {{"quiet", quiet},
            {"loud", loud},
            {"a peak", peak},
            {"silence", Floats(4000, 0.0F)},
            {"8 samples", {0.1F, 0.3F, -0.2F, 0.9F, -0.7F, 0.0F, 0.4F, -0.1F}}};
}

// However many gains a round hands out and in whatever order they come back, the result must equal
// that of the search in one call, down to the list of tries. Gains encoded ahead and then not
// needed must therefore leave no trace in it.
TEST(SearchRounds, FindWhatTheSearchFindsForEveryWidthAndOrderOfResults) {
    std::mt19937 random(17);
    const std::vector<Order> orders = orders_of_results(random);
    std::set<int> found_gains;
    bool reached_full_scale = false;
    for (const auto& [name, samples] : searched_recordings()) {
        for (const dm_method method : {DM_METHOD_PACK, DM_METHOD_RECORDING}) {
            const Searched plain = search(samples, method);
            found_gains.insert(plain.result.gain);
            const int* tried_gains = plain.result.tried_gains;
            // Gain 0 is the top of the grid. It is enough that one of the searches tried it, hence
            // the flag kept across all of them.
            reached_full_scale = reached_full_scale || std::find(tried_gains, tried_gains + plain.result.tries, 0) !=
                                                           tried_gains + plain.result.tries;
            for (const unsigned width : {1U, 2U, 3U, 7U, 16U}) {
                for (const auto& order : orders) {
                    SCOPED_TRACE(std::string(name) + ", method " + std::to_string(method) + ", width " +
                                 std::to_string(width));
                    // samples comes from a structured binding, which a lambda in C++17 cannot
                    // capture by its name alone; `&samples = samples` makes a reference that it
                    // can.
                    const RoundSearch run = search_in_rounds(
                        [&, &samples = samples](int gain) {
                            Bytes stream;
                            const dm_recording_quality quality = encoded(samples, gain, method, &stream);
                            return Encoded{quality, stream};
                        },
                        width, order);
                    expect_same_result(run.searched.result, plain.result);
                    EXPECT_EQ(run.searched.stream, plain.stream);
                    // Width 1 hands out the needed encodes alone; wider
                    // rounds take fewer of them.
                    if (width == 1) {
                        // One gain a round means one round for each try. With three or more at a
                        // time and over 4 tries, more than two rounds must be saved: 10 tries may
                        // take 7 rounds at most. The bound on tries also keeps the unsigned
                        // subtraction from wrapping.
                        EXPECT_EQ(run.rounds, plain.result.tries);
                    } else if (width >= 3 && plain.result.tries > 4) {
                        EXPECT_LT(run.rounds, plain.result.tries - 2);
                    }
                }
            }
        }
    }
    // The searches went either way: to either end of the grid, and between.
    EXPECT_TRUE(reached_full_scale);
    // The set is sorted, so its first element is the lowest gain found, and it has to lie below
    // -25 dB.
    EXPECT_LT(*found_gains.begin(), -100);
    // The two bounds differ only if some gain found lies from -100 up to but not including -20.
    EXPECT_NE(found_gains.lower_bound(-100), found_gains.lower_bound(-20));
}

TEST(SearchRounds, KeepTheOneStreamTheySayWhereverTheBestGainLies) {
    // Made-up humps of SNR against the gain, with their top at each point of
    // the grid, and for a stream the gain's own byte: a caller that keeps
    // only the stream that the search names after each round ends with the
    // best one.
    std::mt19937 random(5);
    const std::vector<Order> orders = orders_of_results(random);
    for (int top = 0; top >= DM_LOWEST_GAIN; --top) {
        // The error is least at `top` and grows by 20 a step, so the SNR is 0 dB there and lower
        // at other gains. Even 192 steps away the error is 1000 + 3840 = 4840, still below the
        // 5000 of no gain, so the hump and not the plain encoding decides the search.
        const auto encode = [top](int gain) {
            dm_recording_quality quality{};
            quality.signal_energy = 1000000;
            quality.error_energy =
                gain == DM_NO_GAIN ? 5000 : 1000 + 20 * static_cast<std::uint64_t>(std::abs(gain - top));
            quality.snr_db = 10 * std::log10(1000.0 / static_cast<double>(quality.error_energy));
            // The gains of the grid span fewer than 256 values, so the low byte tells them apart
            // and the kept stream shows which gain it belongs to.
            return Encoded{quality, Bytes{static_cast<std::uint8_t>(gain)}};
        };
        // One gain a round takes only the encodes that the search needs; this run is the yardstick
        // for the wider ones.
        const RoundSearch needed = search_in_rounds(encode, 1, orders[0]);
        for (const unsigned width : {2U, 3U, 7U, 16U, 40U}) {
            for (const Order& order : orders) {
                SCOPED_TRACE("top " + std::to_string(top) + ", width " + std::to_string(width));
                const RoundSearch run = search_in_rounds(encode, width, order);
                expect_same_result(run.searched.result, needed.searched.result);
                EXPECT_EQ(run.searched.stream, Bytes{static_cast<std::uint8_t>(run.searched.result.gain)});
            }
        }
    }
}

// Each refused call must return its own status and leave the state, the count and the result as
// they were, so a caller can go on after a mistake.
TEST(SearchRounds, RefuseEachCallOutOfTurnAndChangeNothing) {
    const Floats samples = notes(800);
    const dm_method method = DM_METHOD_RECORDING;
    const dm_recording_quality quality = encoded(samples, DM_NO_GAIN, method);
    std::vector<std::uint8_t> state(dm_search_state_length());
    // Makes a new state each time, so a case can compare with one that no other call has touched.
    const auto begun = [&] {
        std::vector<std::uint8_t> fresh(state.size());
        EXPECT_EQ(dm_search_begin(fresh.data(), fresh.size()), DM_OK);
        return fresh;
    };
    int gains[4] = {};
    unsigned count = 0;
    // A round of three handed out, the first given back.
    std::vector<std::uint8_t> open = begun();
    ASSERT_EQ(dm_search_round(open.data(), open.size(), gains, 3, &count), DM_OK);
    ASSERT_EQ(count, 3U);
    ASSERT_EQ(dm_search_give(open.data(), open.size(), gains[0], &quality), DM_OK);
    // Copied, because some cases below pass `gains` as the output again.
    const int handed[3] = {gains[0], gains[1], gains[2]};
    std::vector<std::uint8_t> damaged = open;
    damaged[0] ^= 0xFF;
    std::vector<std::uint8_t> never_begun(state.size(), 0);
    dm_search_result result{};
    // `call` gets the address of the state's bytes and makes one call on them; `status` is the
    // refusal that it must return.
    struct Case {
        const char* what;
        std::vector<std::uint8_t>* state;
        std::function<dm_status(std::uint8_t*)> call;
        dm_status status;
    };
    const std::size_t length = state.size();
    // The statuses keep two mistakes apart. A gain of -191 is on the grid but was not handed out,
    // so it is out of turn, while 7 is no gain at all and is a bad gain. In the open round the
    // first result is back and two are still owed, which is why a new round is refused.
    const Case cases[] = {
        {"a round before the last is all back", &open,
         [&](std::uint8_t* at) { return dm_search_round(at, length, gains, 4, &count); }, DM_OUT_OF_TURN},
        {"a result given twice", &open,
         [&](std::uint8_t* at) { return dm_search_give(at, length, handed[0], &quality); }, DM_OUT_OF_TURN},
        {"a gain not handed out", &open, [&](std::uint8_t* at) { return dm_search_give(at, length, -191, &quality); },
         DM_OUT_OF_TURN},
        {"no gain at all", &open, [&](std::uint8_t* at) { return dm_search_give(at, length, 7, &quality); },
         DM_BAD_GAIN},
        {"no quality", &open, [&](std::uint8_t* at) { return dm_search_give(at, length, handed[1], nullptr); },
         DM_NULL_POINTER},
        {"no count", &open, [&](std::uint8_t* at) { return dm_search_round(at, length, gains, 4, nullptr); },
         DM_NULL_POINTER},
        {"no result", &open, [&](std::uint8_t* at) { return dm_search_found(at, length, nullptr); }, DM_NULL_POINTER},
        {"a short state", &open, [&](std::uint8_t* at) { return dm_search_give(at, length - 1, handed[1], &quality); },
         DM_BAD_STATE},
        {"a damaged state", &damaged, [&](std::uint8_t* at) { return dm_search_give(at, length, handed[1], &quality); },
         DM_BAD_STATE},
        {"a state never begun: a round", &never_begun,
         [&](std::uint8_t* at) { return dm_search_round(at, length, gains, 4, &count); }, DM_BAD_STATE},
        {"a state never begun: a result", &never_begun,
         [&](std::uint8_t* at) { return dm_search_give(at, length, DM_NO_GAIN, &quality); }, DM_BAD_STATE},
        {"a state never begun: what it found", &never_begun,
         [&](std::uint8_t* at) { return dm_search_found(at, length, &result); }, DM_BAD_STATE},
        {"begun in too little room", &never_begun, [&](std::uint8_t* at) { return dm_search_begin(at, length - 1); },
         DM_OUTPUT_TOO_SMALL},
    };
    for (const Case& c : cases) {
        // The state is saved and the two outputs are set to 99 before the call, so a write that
        // goes with a refusal shows in the comparisons below.
        const std::vector<std::uint8_t> before = *c.state;
        count = 99;
        result.tries = 99;
        EXPECT_EQ(c.call(c.state->data()), c.status) << c.what;
        EXPECT_EQ(*c.state, before) << c.what;
        EXPECT_EQ(count, 99U) << c.what;
        EXPECT_EQ(result.tries, 99U) << c.what;
    }
    EXPECT_EQ(dm_search_round(nullptr, length, gains, 4, &count), DM_NULL_POINTER);
    EXPECT_EQ(dm_search_begin(nullptr, length), DM_NULL_POINTER);
    // Nothing to hand out into, while the search needs an encode.
    std::vector<std::uint8_t> fresh = begun();
    // With room for no gains at all the call reports the lack of room and not a count of 0, which
    // would mean that the search is over.
    EXPECT_EQ(dm_search_round(fresh.data(), length, gains, 0, &count), DM_OUTPUT_TOO_SMALL);
    EXPECT_EQ(dm_search_round(fresh.data(), length, nullptr, 1, &count), DM_NULL_POINTER);
    // Two states that were just begun are equal byte for byte, so a new one shows whether the
    // refused calls changed anything.
    EXPECT_EQ(fresh, begun());
    EXPECT_STREQ(dm_status_text(DM_OUT_OF_TURN),
                 "The search in rounds was given a result or asked for a round out of turn.");
}

// Changes one byte at a time in a state that is in the middle of a round. Calls may answer with a
// refusal, but the number of tries must stay within its bound, as that is also the room for the
// lists in the result.
TEST(SearchRounds, AnyDamageToAStateIsRefusedOrSearchedThroughSafely) {
    // Every byte of a state in a round, set to each of two values: each call
    // either refuses it or goes on, and the search ends within its tries.
    const Floats samples = notes(800);
    const dm_recording_quality quality = encoded(samples, -20, DM_METHOD_PACK);
    std::vector<std::uint8_t> open(dm_search_state_length());
    ASSERT_EQ(dm_search_begin(open.data(), open.size()), DM_OK);
    int gains[8] = {};
    unsigned count = 0;
    ASSERT_EQ(dm_search_round(open.data(), open.size(), gains, 8, &count), DM_OK);
    ASSERT_EQ(dm_search_give(open.data(), open.size(), gains[0], &quality), DM_OK);
    for (std::size_t at = 0; at < open.size(); ++at) {
        for (const std::uint8_t value : {std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
            std::vector<std::uint8_t> state = open;
            state[at] = value;
            dm_search_result result{};
            // A state that is refused here has met the test, and the next damage is tried.
            if (dm_search_found(state.data(), state.size(), &result) != DM_OK) {
                continue;
            }
            ASSERT_LE(result.tries, static_cast<unsigned>(DM_SEARCH_MOST_TRIES)) << "byte " << at;
            // The bound keeps the test from running for ever if a damaged state went on handing
            // out rounds.
            for (unsigned turn = 0; turn < 2 * DM_SEARCH_MOST_TRIES; ++turn) {
                unsigned taken = 0;
                for (const int gain : gains) {
                    // Gives a result for each of the eight places. Those that the state refuses
                    // are allowed and add nothing to the count.
                    taken += dm_search_give(state.data(), state.size(), gain, &quality) == DM_OK ? 1 : 0;
                }
                EXPECT_LE(taken, count) << "byte " << at;
                if (dm_search_round(state.data(), state.size(), gains, 8, &count) != DM_OK || count == 0) {
                    break;
                }
            }
            // The state was accepted before the turns, so it has to be accepted after them too,
            // with its tries still within the bound.
            ASSERT_EQ(dm_search_found(state.data(), state.size(), &result), DM_OK) << "byte " << at;
            ASSERT_LE(result.tries, static_cast<unsigned>(DM_SEARCH_MOST_TRIES)) << "byte " << at;
        }
    }
}

// Encoding a recording with the first two methods must equal the two steps done by hand: prepare
// at the same gain, then dm_pack or dm_best on the prepared samples. A gain of -37 is -9.25 dB and
// lies between whole decibels.
TEST(RecordingCalls, MethodsOnTheRecordingAreThoseOnItsSampleFile) {
    const Floats samples = recording_like(4003, 11);
    for (const int gain : {DM_NO_GAIN, 0, -37}) {
        std::vector<std::int8_t> prepared(samples.size());
        ASSERT_EQ(dm_prepare(samples.data(), samples.size(), gain, prepared.data(), prepared.size()), DM_OK);
        Bytes packed(samples.size() / 8);
        ASSERT_EQ(dm_pack(prepared.data(), prepared.size(), packed.data(), packed.size()), DM_OK);
        Bytes best(samples.size() / 8);
        std::vector<std::uint8_t> work(dm_best_work_length(samples.size()));
        ASSERT_EQ(dm_best(prepared.data(), prepared.size(), best.data(), best.size(), work.data(), work.size()), DM_OK);
        Bytes stream;
        encoded(samples, gain, DM_METHOD_PACK, &stream);
        EXPECT_EQ(stream, packed) << "gain " << gain;
        encoded(samples, gain, DM_METHOD_SAMPLES, &stream);
        EXPECT_EQ(stream, best) << "gain " << gain;
        // Against the recording it does at least as well as any stream.
        const double against_recording = encoded(samples, gain, DM_METHOD_RECORDING).snr_db;
        EXPECT_GE(against_recording, encoded(samples, gain, DM_METHOD_SAMPLES).snr_db);
    }
}

TEST(RecordingCalls, RefusedCallsWriteNothing) {
    Floats samples = recording_like(64, 2);
    Floats with_nan = samples;
    with_nan[40] = std::numeric_limits<float>::quiet_NaN();
    Floats with_infinity = samples;
    with_infinity[3] = -std::numeric_limits<float>::infinity();
    // Large enough for the search, whose needs are tested with the same cases as a single encode.
    std::vector<std::uint8_t> work(dm_search_work_length(64, DM_METHOD_RECORDING) + 64);
    Bytes stream(8, 0x5A);
    const Bytes untouched = stream;
    // One set of arguments for the call and the status it must return. Each case departs from a
    // valid call in one point, so the status can only come from that.
    struct Case {
        const char* what;
        const float* samples;
        std::size_t count;
        int gain;
        dm_method method;
        std::size_t capacity;
        void* work;
        std::size_t work_length;
        dm_status status;
    };
    const std::size_t enough = work.size();
    const Case cases[] = {
        {"no samples", nullptr, 64, 0, DM_METHOD_RECORDING, 8, work.data(), enough, DM_NULL_POINTER},
        {"a NaN", with_nan.data(), 64, 0, DM_METHOD_RECORDING, 8, work.data(), enough, DM_NOT_FINITE},
        {"an infinity", with_infinity.data(), 64, DM_NO_GAIN, DM_METHOD_PACK, 8, work.data(), enough, DM_NOT_FINITE},
        {"a gain above 0", samples.data(), 64, 2, DM_METHOD_RECORDING, 8, work.data(), enough, DM_BAD_GAIN},
        {"a gain below -48", samples.data(), 64, -193, DM_METHOD_RECORDING, 8, work.data(), enough, DM_BAD_GAIN},
        {"7 samples", samples.data(), 7, 0, DM_METHOD_PACK, 8, work.data(), enough, DM_TOO_SHORT},
        {"a short stream", samples.data(), 64, 0, DM_METHOD_RECORDING, 7, work.data(), enough, DM_OUTPUT_TOO_SMALL},
        {"no work", samples.data(), 64, 0, DM_METHOD_RECORDING, 8, nullptr, enough, DM_NULL_POINTER},
        {"short work", samples.data(), 64, 0, DM_METHOD_RECORDING, 8, work.data(), 100, DM_WORK_TOO_SMALL},
        {"work over the samples", samples.data(), 64, 0, DM_METHOD_RECORDING, 8, samples.data(), enough,
         DM_BUFFERS_OVERLAP},
    };
    for (const Case& c : cases) {
        dm_recording_quality quality{};
        // A mark that a refused call must leave alone, as 99 is no count that 64 samples could
        // give.
        quality.compared = 99;
        EXPECT_EQ(dm_encode_recording(c.samples, c.count, c.gain, c.method, stream.data(), c.capacity, c.work,
                                      c.work_length, &quality),
                  c.status)
            << c.what;
        EXPECT_EQ(quality.compared, 99U) << c.what;
        // The search takes no gain, so only the cases at gain 0, where something else is at fault,
        // apply to it as well.
        if (c.gain == 0) {
            dm_search_result result{};
            result.tries = 99;
            EXPECT_EQ(
                dm_search(c.samples, c.count, c.method, stream.data(), c.capacity, c.work, c.work_length, &result),
                c.status)
                << c.what;
            EXPECT_EQ(result.tries, 99U) << c.what;
            std::vector<unsigned> tries;
            EXPECT_EQ(dm_search_reporting(c.samples, c.count, c.method, stream.data(), c.capacity, c.work,
                                          c.work_length, &result, note_try, &tries),
                      c.status)
                << c.what;
            EXPECT_EQ(result.tries, 99U) << c.what;
            // The refusal has to come before the first encode, so the callback may not have been
            // called.
            EXPECT_TRUE(tries.empty()) << c.what;
        }
        // Checked after each case, so that a write is blamed on the call that made it.
        EXPECT_EQ(stream, untouched) << c.what;
    }
    dm_recording_quality quality{};
    // Seven samples give no byte, so the stream of length 0 would match them; the count itself is
    // refused. In the next call 64 samples need 8 bytes, and 7 do not match.
    EXPECT_EQ(dm_measure_recording(samples.data(), 7, 0, stream.data(), 0, &quality), DM_TOO_SHORT);
    EXPECT_EQ(dm_measure_recording(samples.data(), 64, 0, stream.data(), 7, &quality), DM_LENGTHS_MISMATCH);
    EXPECT_EQ(dm_measure_recording(with_nan.data(), 64, 0, stream.data(), 8, &quality), DM_NOT_FINITE);
    EXPECT_EQ(dm_measure_recording(samples.data(), 64, 0, stream.data(), 8, nullptr), DM_NULL_POINTER);
    std::vector<std::int8_t> prepared(64, 9);
    EXPECT_EQ(dm_prepare(with_nan.data(), 64, 0, prepared.data(), 64), DM_NOT_FINITE);
    EXPECT_EQ(dm_prepare(samples.data(), 64, 0, prepared.data(), 63), DM_OUTPUT_TOO_SMALL);
    // Neither refused call may have written, not even the 63 samples that would have fitted.
    EXPECT_EQ(prepared, std::vector<std::int8_t>(64, 9));
    EXPECT_STREQ(dm_status_text(DM_TOO_SHORT), "A recording of fewer than 8 samples gives no stream.");
}

TEST(RecordingCalls, MeasureCountsGapsInSixteenthsAgainstTheTargetBeforeEachLevel) {
    // Targets 0.5, 1.5, 2.5 ... below a staircase that rises every code:
    // each level is half a unit above its target.
    Floats samples(8);
    for (std::size_t k = 0; k < 8; ++k) {
        // At scale 128 this is level k + 0.5, and the rising staircase is at k + 1 after code k.
        // Each gap is half a level, 8 sixteenths, so each adds 64 to the error and the eight
        // together 512.
        samples[k] = (static_cast<float>(k) + 0.5F) / 128.0F;
    }
    const Bytes rising{0xFF};
    dm_recording_quality quality{};
    ASSERT_EQ(dm_measure_recording(samples.data(), 8, DM_NO_GAIN, rising.data(), 1, &quality), DM_OK);
    EXPECT_EQ(quality.compared, 8U);
    EXPECT_EQ(quality.error_energy, 8U * 64U);
    EXPECT_EQ(quality.overloaded, 0U);
    EXPECT_EQ(quality.largest_gap, 0.5);
    // Falling every code, level k is -k, 2k - 0.5 below its target.
    const Bytes falling{0x00};
    ASSERT_EQ(dm_measure_recording(samples.data(), 8, DM_NO_GAIN, falling.data(), 1, &quality), DM_OK);
    // The last level is -8 against a target of 7.5, hence 15.5. The first gap is 1 + 0.5 = 1.5 and
    // already counts as overloaded, which the gaps of 0.5 above did not.
    EXPECT_EQ(quality.largest_gap, 15.5);
    EXPECT_EQ(quality.overloaded, 8U);
}

}  // namespace

namespace {

using dm::recording::Quality;

// Puts all the figures and the level into one text, so that a single comparison covers them and a
// failure shows each of them.
std::string described(const Quality& quality, int level) {
    return "signal " + std::to_string(quality.signal_energy) + ", error " + std::to_string(quality.error_energy) +
           ", overloaded " + std::to_string(quality.overloaded) + ", largest gap " +
           std::to_string(quality.largest_gap) + ", level after " + std::to_string(level);
}

// Recordings whose levels reach every edge: silence, full scale, clipped far
// past it, the largest gaps (the level cannot follow a sample that flips
// between the ends), halfway points of the targets' and the prepared
// samples' rounding, and noise over the whole range.
std::vector<std::pair<std::string, Floats>> edge_recordings(std::size_t length, std::mt19937& random) {
    // The generator runs on from call to call, so the noise differs for each length, and all the
    // paths compared get the same samples because they are made once.
    std::uniform_real_distribution<float> anywhere(-1.5F, 1.5F);
    std::uniform_int_distribution<int> halfway(-2100, 2100);
    Floats noise(length);
    Floats flipping(length);
    Floats halves(length);
    for (std::size_t k = 0; k < length; ++k) {
        noise[k] = anywhere(random);
        // The samples jump between the ends at each step while the level moves by 1, so the gaps
        // stay near full scale throughout.
        flipping[k] = k % 2 == 0 ? 1.0F : -1.0F;
        // (n + 1/2) / 16 of a level, at the scale of 128 levels a unit.
        halves[k] = static_cast<float>(halfway(random) + 0.5) / 2048.0F;
    }
    return {{"silence", Floats(length, 0.0F)},
            {"full scale", Floats(length, 1.0F)},
            {"clipped", Floats(length, -7.5F)},
            {"flipping", flipping},
            {"halfway", halves},
            {"noise", noise},
            {"like a recording", recording_like(length, 3)}};
}

// Lengths around each width the paths work in: lanes of doubles, stretches
// of 64 codes, batches of 1024 samples measured and of 16 or 32 lanes of 17
// blocks packed; 0 to 3 of each and one more.
std::set<std::size_t> edge_lengths() {
    std::set<std::size_t> lengths;
    // All the widths are multiples of 8, and so is the extra, so the lengths make whole stream
    // bytes. The set drops those that come up more than once, such as 8, and the longest is 3 *
    // 34816 + 8 = 104456.
    for (const std::size_t width : {8, 64, 1024, 16 * 64 * 17, 32 * 64 * 17}) {
        for (std::size_t widths = 0; widths <= 3; ++widths) {
            for (const std::size_t more : {0, 8}) {
                lengths.insert(width * widths + more);
            }
        }
    }
    return lengths;
}

// At 128 the halfway samples are exact ties. At 3.0e-3 even the sample -7.5 is only 0.36 of a
// sixteenth from 0, so all the targets round to 0.
constexpr double edge_scales[] = {128.0, 100.6875, 3.0e-3};

// The table's first path is the portable one, which the other test file pins, and it gives the
// expected bytes. Preparing works sample by sample and writes no packed bytes, so lengths that are
// no multiple of 8 are tried here as well.
TEST(RecordingPaths, EveryPathPreparesAsThePortableOne) {
    std::mt19937 random(11);
    const dm::PathTable<dm::recording::PrepareFunction>& paths = dm::recording::prepare_paths();
    for (std::size_t length : edge_lengths()) {
        for (const std::size_t odd : {0, 1, 3, 7}) {
            for (const auto& [name, samples] : edge_recordings(length + odd, random)) {
                for (const double scale : edge_scales) {
                    std::vector<std::int8_t> expected(samples.size());
                    paths.begin()->function(samples.data(), samples.size(), scale, expected.data());
                    // The portable path runs again here, now into a buffer filled with 5A, so it
                    // too must write each sample.
                    for (const auto& path : paths) {
                        std::vector<std::int8_t> prepared(samples.size(), 0x5A);
                        path.function(samples.data(), samples.size(), scale, prepared.data());
                        ASSERT_EQ(prepared, expected)
                            << path.name << ", " << name << ", " << samples.size() << " samples at scale " << scale;
                    }
                }
            }
        }
    }
}

// Streams whose levels stay near the samples', wander, and run far off, from
// levels near 0 and near where gaps no longer fit 32 bits (2^31 / 16).
TEST(RecordingPaths, EveryPathMeasuresAsThePortableOne) {
    std::mt19937 random(12);
    const dm::PathTable<dm::recording::MeasureFunction>& paths = dm::recording::measure_paths();
    // 2^27 levels are 2^31 sixteenths, the first value that a signed 32-bit number cannot hold.
    // Starting 1000 below it, a rising stream crosses it after 1000 codes, and the falling one
    // does so on the negative side.
    constexpr int far = 1 << 27;
    for (std::size_t length : edge_lengths()) {
        for (const auto& [name, samples] : edge_recordings(length, random)) {
            Bytes random_codes(length / 8);
            for (std::uint8_t& byte : random_codes) {
                byte = static_cast<std::uint8_t>(random());
            }
            Bytes packed(length / 8);
            Quality unused;
            // Only the stream is wanted here: packed by the portable path from level 0, it stays
            // near the samples when measured from 0 and far from them when measured from the other
            // starts.
            dm::recording::pack_measure_paths().begin()->function(samples.data(), length, 128.0, 0, packed.data(),
                                                                  unused);
            const std::pair<const char*, Bytes> streams[] = {{"packed", packed},
                                                             {"random", random_codes},
                                                             {"rising", Bytes(length / 8, 0xFF)},
                                                             {"falling", Bytes(length / 8, 0x00)}};
            for (const auto& [stream_name, stream] : streams) {
                // Measuring takes any start level, such as 130, which lies beyond what a sample
                // can hold; only packing keeps the level within -128..127.
                for (const int start : {0, -2, 130, far - 1300, far - 1000, -far + 1000}) {
                    Quality expected;
                    const int expected_level =
                        paths.begin()->function(samples.data(), length, 128.0, stream.data(), start, expected);
                    for (const auto& path : paths) {
                        Quality quality;
                        const int level = path.function(samples.data(), length, 128.0, stream.data(), start, quality);
                        ASSERT_EQ(described(quality, level), described(expected, expected_level))
                            << path.name << ", " << name << ", " << stream_name << " stream of " << length
                            << " samples from level " << start;
                    }
                }
            }
        }
    }
}

TEST(RecordingPaths, EveryPathPacksAndMeasuresAsThePortableOne) {
    std::mt19937 random(13);
    const dm::PathTable<dm::recording::PackMeasureFunction>& paths = dm::recording::pack_measure_paths();
    for (std::size_t length : edge_lengths()) {
        for (const auto& [name, samples] : edge_recordings(length, random)) {
            for (const double scale : edge_scales) {
                // One start in the middle, one at the lower end, where the level can only rise,
                // and one a step below the top.
                for (const int start : {0, -128, 126}) {
                    Bytes expected_stream(length / 8);
                    Quality expected;
                    const int expected_level =
                        paths.begin()->function(samples.data(), length, scale, start, expected_stream.data(), expected);
                    for (const auto& path : paths) {
                        Bytes stream(length / 8, 0x5A);
                        Quality quality;
                        const int level = path.function(samples.data(), length, scale, start, stream.data(), quality);
                        // The stream is compared before the figures, as a wrong code would change
                        // those too and hide where the fault began.
                        ASSERT_EQ(stream, expected_stream) << path.name << ", " << name;
                        ASSERT_EQ(described(quality, level), described(expected, expected_level))
                            << path.name << ", " << name << ", " << length << " samples at scale " << scale
                            << " from level " << start;
                    }
                }
            }
        }
    }
}

}  // namespace
