/*
 * Scales float recordings to levels, codes them as one-bit steps and scores how closely the coded
 * level follows them. Samples are converted in batches to integer fine levels, from which both the
 * encoder's rounded samples and the finer targets of the measurement are taken. Encoding and
 * measuring run through tables of paths, with the serial functions here as the portable entries,
 * and each whole stream is followed from level 0. The search encodes the recording at one gain
 * after another, ranks the tries by signal-to-error ratio and leaves the best stream in the
 * caller's buffer.
 */
#include "recording.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "best_encoder.h"
#include "best_paths.h"
#include "built_paths.h"
#include "delta_encoder.h"
#include "pack_paths.h"
#include "recording_paths.h"

namespace dm::recording {

namespace {

struct Wide {
    std::uint64_t high;
    std::uint64_t low;
};

// a * b in 128 bits, where no compiler's wide integers are.
Wide multiply(std::uint64_t a, std::uint64_t b) {
    // Schoolbook multiplication on 32-bit halves. With a = b = 2^32 + 1 the three lower partial
    // products are each 1, middle is 2, and the result is high 1, low 2 * 2^32 + 1.
    const std::uint64_t mask = 0xFFFFFFFFU;
    const std::uint64_t low_low = (a & mask) * (b & mask);
    const std::uint64_t high_low = (a >> 32) * (b & mask);
    const std::uint64_t low_high = (a & mask) * (b >> 32);
    // Three terms below 2^32 each, so the sum cannot overflow 64 bits; its upper half is the carry
    // into the high word.
    const std::uint64_t middle = (low_low >> 32) + (high_low & mask) + (low_high & mask);
    return {(a >> 32) * (b >> 32) + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
            (middle << 32) | (low_low & mask)};
}

bool greater(Wide a, Wide b) { return a.high != b.high ? a.high > b.high : a.low > b.low; }

int level_after(int level, unsigned byte, unsigned bit) { return level + ((byte >> bit & 1U) != 0 ? 1 : -1); }

}  // namespace

// Strict order by signal energy over error energy, cross-multiplied so that no division rounds.
// For 100/4 against 90/3 it compares 100 * 3 = 300 with 90 * 4 = 360, so the first is not better.
// A zero error beats every nonzero one, and two zero errors tie, which returns false.
bool better(const Quality& a, const Quality& b) {
    if (a.error_energy == 0 || b.error_energy == 0) {
        return a.error_energy == 0 && b.error_energy != 0;
    }
    return greater(multiply(a.signal_energy, b.error_energy), multiply(b.signal_energy, a.error_energy));
}

// The error is tested first, so silence coded without error gives plus infinity rather than 0 / 0.
// Energies of 1000 and 10 give 20 dB.
double snr_db(const Quality& quality) {
    if (quality.error_energy == 0) {
        return std::numeric_limits<double>::infinity();
    }
    if (quality.signal_energy == 0) {
        return -std::numeric_limits<double>::infinity();
    }
    return 10 * std::log10(static_cast<double>(quality.signal_energy) / static_cast<double>(quality.error_energy));
}

// Returns nothing when a sample is infinite or NaN, and 0 for an empty input, since the lanes
// start at zero.
std::optional<float> peak_of(const float* samples, std::size_t sample_count) {
    // The bits of a float's magnitude order as the magnitudes do, with
    // infinity above every finite one and a NaN above that: an integer
    // maximum, which vectorises, gives the peak and finds what is not
    // finite. In lanes of their own, so that the vectors do not wait on
    // each other.
    constexpr std::uint32_t magnitude_bits = 0x7FFFFFFFU;
    constexpr std::int32_t infinity_bits = 0x7F800000;
    constexpr std::size_t lanes = 16;
    std::int32_t largest[lanes] = {};
    for (std::size_t k = 0; k < sample_count; k += lanes) {
        const std::size_t count = std::min(lanes, sample_count - k);
        for (std::size_t lane = 0; lane < count; ++lane) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, samples + k + lane, sizeof bits);
            // With the sign bit masked off the value is never negative as a signed integer, so
            // signed comparison keeps the order: -0.5F becomes 0x3F000000.
            const auto magnitude = static_cast<std::int32_t>(bits & magnitude_bits);
            largest[lane] = magnitude > largest[lane] ? magnitude : largest[lane];
        }
    }
    const std::int32_t peak_bits = *std::max_element(largest, largest + lanes);
    if (peak_bits >= infinity_bits) {
        return std::nullopt;
    }
    float peak = 0.0F;
    std::memcpy(&peak, &peak_bits, sizeof peak);
    return peak;
}

namespace {

void prepare_serially(const float* samples, std::size_t count, double scale, std::int8_t* prepared) {
    for (std::size_t k = 0; k < count; ++k) {
        prepared[k] = static_cast<std::int8_t>(prepared_of(samples[k], scale));
    }
}

// Samples converted at a time, in loops that a compiler makes vector ones:
// the sequential rest then works in integers.
constexpr std::size_t batch = 1024;

// Gives `visit` the fine levels of the first `compared` samples, a batch at a
// time, with where the batch starts.
template <typename Visit>
void for_each_batch(const float* samples, std::size_t compared, double scale, Visit visit) {
    // One buffer serves every batch, so `visit` must use the levels before it returns. Each
    // `first` is a multiple of 1024 and so of 8, which lets visitors take k % 8 as the bit
    // position within a stream byte.
    std::int32_t fine_levels[batch];
    for (std::size_t first = 0; first < compared; first += batch) {
        const std::size_t count = std::min(batch, compared - first);
        for (std::size_t k = 0; k < count; ++k) {
            fine_levels[k] = fine_level_of(samples[first + k], scale);
        }
        visit(first, static_cast<const std::int32_t*>(fine_levels), count);
    }
}

// Counts a level against its target.
void tally(Quality& quality, std::int64_t target, int level) {
    // Targets are in sixteenths of a unit and levels in whole units, hence the 16. A target of 40
    // (2.5 units) against level 2 leaves a gap of 8, adding 1600 to the signal energy and 64 to
    // the error energy.
    const std::int64_t gap = target - 16 * static_cast<std::int64_t>(level);
    const std::int64_t magnitude = gap < 0 ? -gap : gap;
    quality.signal_energy += static_cast<std::uint64_t>(target * target);
    quality.error_energy += static_cast<std::uint64_t>(gap * gap);
    // Counts gaps of more than one whole unit; a gap of exactly 16 is not counted.
    quality.overloaded += magnitude > 16 ? 1 : 0;
    quality.largest_gap = magnitude > quality.largest_gap ? static_cast<int>(magnitude) : quality.largest_gap;
}

// DMPACK's rule on the prepared samples, measured as it goes.
int pack_and_measure_serially(const float* samples, std::size_t count, double scale, int level, std::uint8_t* stream,
                              Quality& quality) {
    for_each_batch(samples, count, scale, [&](std::size_t first, const std::int32_t* fine_levels, std::size_t length) {
        // Reads eight levels per round, so `count` must be a multiple of 8; pack_and_measure
        // rounds it down before the call.
        for (std::size_t k = 0; k < length; k += 8) {
            unsigned codes = 0;
            for (unsigned bit = 0; bit < 8; ++bit) {
                // One fine level serves both uses: 384 (1.5 units) prepares to (384 + 128) >> 8 =
                // 2 for the step decision and gives the target (384 + 8) >> 4 = 24. From level 0
                // the step rises to 1, leaving a gap of 24 - 16 = 8.
                const int fine = fine_levels[k + bit];
                const bool rise = rises(level, static_cast<std::int8_t>(prepared_of_fine(fine)));
                codes |= static_cast<unsigned>(rise) << bit;
                level += rise ? 1 : -1;
                tally(quality, target_of_fine(fine), level);
            }
            stream[(first + k) / 8] = static_cast<std::uint8_t>(codes);
        }
    });
    return level;
}

// Maps an instruction set to its function as a template member, so that the table can be given the
// whole family as one type. The two structs below do the same for their paths.
struct PrepareVariants {
    template <InstructionSet set>
    static PrepareFunction of() {
        return prepare_in<set>;
    }
};

struct MeasureVariants {
    template <InstructionSet set>
    static MeasureFunction of() {
        return measure_in<set>;
    }
};

struct PackMeasureVariants {
    template <InstructionSet set>
    static PackMeasureFunction of() {
        return pack_and_measure_in<set>;
    }
};

}  // namespace

int measure_serially(const float* samples, std::size_t count, double scale, const std::uint8_t* stream, int level,
                     Quality& quality) {
    for_each_batch(samples, count, scale, [&](std::size_t first, const std::int32_t* fine_levels, std::size_t length) {
        for (std::size_t k = 0; k < length; ++k) {
            // The level moves before it is counted: a sample is compared with the level after its
            // own step, as in pack_and_measure_serially, so both give the same figures for the
            // same stream.
            level = level_after(level, stream[(first + k) / 8], k % 8);
            tally(quality, target_of_fine(fine_levels[k]), level);
        }
    });
    return level;
}

const PathTable<PrepareFunction>& prepare_paths() {
    // Constant initialisation is enforced here, so the table object is ready before any dynamic
    // initialisation can call this function.
    constinit static TableBuiltOnce<PrepareFunction> table;
    return table.get<PrepareVariants>(prepare_serially);
}

const PathTable<MeasureFunction>& measure_paths() {
    constinit static TableBuiltOnce<MeasureFunction> table;
    return table.get<MeasureVariants>(measure_serially);
}

const PathTable<PackMeasureFunction>& pack_measure_paths() {
    constinit static TableBuiltOnce<PackMeasureFunction> table;
    return table.get<PackMeasureVariants>(pack_and_measure_serially);
}

void prepare(const float* samples, std::size_t sample_count, double scale, std::int8_t* prepared) {
    prepare_paths().chosen()(samples, sample_count, scale, prepared);
}

Quality measure(const float* samples, std::size_t sample_count, double scale, const std::uint8_t* stream) {
    Quality quality;
    // The stream holds only whole bytes of codes, so the last sample_count % 8 samples are left
    // out: 1003 samples compare 1000.
    quality.compared = sample_count / 8 * 8;
    measure_paths().chosen()(samples, quality.compared, scale, stream, 0, quality);
    return quality;
}

namespace {

Quality pack_and_measure(const float* samples, std::size_t sample_count, double scale, std::uint8_t* stream) {
    Quality quality;
    quality.compared = sample_count / 8 * 8;
    pack_measure_paths().chosen()(samples, quality.compared, scale, 0, stream, quality);
    return quality;
}

}  // namespace

// Packing needs no work room; the other methods need what the best encoder asks for.
std::size_t encode_work_length(std::size_t sample_count, Method method) {
    return method == Method::pack ? 0 : best_work_length(sample_count);
}

Quality encode(const float* samples, std::size_t sample_count, double scale, Method method, std::uint8_t* stream,
               void* work) {
    // Packing measures each sample while coding it and does not touch `work`. The other methods
    // write the whole stream first and then follow it again to measure it.
    if (method == Method::pack) {
        return pack_and_measure(samples, sample_count, scale, stream);
    }
    best_recording_paths().chosen()(samples, sample_count, scale, method == Method::samples, stream, work, best_limits);
    return measure(samples, sample_count, scale, stream);
}

std::size_t search_work_length(std::size_t sample_count, Method method) {
    // The spare stream lies directly after the encoder's own work room; search relies on this same
    // sum to find it.
    return encode_work_length(sample_count, method) + packed_length(sample_count);
}

// Ranks by ratio because the targets scale with the gain, so error energies of different gains are
// not comparable alone. `work` must hold search_work_length bytes and be separate from `stream`.
Found search(const float* samples, std::size_t sample_count, float peak, Method method, std::uint8_t* stream,
             void* work, Tried told) {
    SearchRounds<Quality, better> rounds;
    rounds.begin();
    std::uint8_t* best_stream = stream;
    std::uint8_t* spare = static_cast<std::uint8_t*>(work) + encode_work_length(sample_count, method);
    // Rounds of one gain, each one the search needs: into the spare stream,
    // which becomes the best one when it does better.
    int gain = no_gain;
    while (rounds.round(1, &gain) == 1) {
        (void)rounds.give(gain, encode(samples, sample_count, scale_of(gain, peak), method, spare, work));
        // True when the newest try is the best so far. The swap then protects its stream, and the
        // next round overwrites the one it beat; otherwise the next round overwrites the losing
        // try.
        if (rounds.best() + 1 == rounds.tries()) {
            std::swap(best_stream, spare);
        }
        // Called after the try has been ranked, with the number of tries so far.
        if (told.call != nullptr) {
            told.call(told.context, rounds.tries());
        }
    }
    // cppcheck-suppress knownConditionTrueFalse ; the loop swaps the two
    if (best_stream != stream) {
        // After an odd number of swaps the best stream lies in the work room and must be copied
        // out; after an even number it is already in the caller's buffer.
        std::memcpy(stream, best_stream, packed_length(sample_count));
    }
    Found found;
    found.gain = rounds.tried_gain(rounds.best());
    found.quality = rounds.tried(rounds.best());
    found.tries = rounds.tries();
    for (unsigned t = 0; t < found.tries; ++t) {
        found.tried_gains[t] = rounds.tried_gain(t);
        found.tried[t] = rounds.tried(t);
    }
    return found;
}

}  // namespace dm::recording
