/*
 * Gives C callers a delta codec in which a sample becomes one bit, a step of one up or down from a
 * running level, and eight bits fill a byte. The calls check lengths, pointers and overlap first,
 * then hand the work to functions of the dm namespace and answer with a dm_status. Streaming keeps
 * the running level in a struct the caller owns: init, then any number of writes, then end. Calls
 * on float recordings find the peak first, since it and the gain set the scale for preparing,
 * encoding and measuring. The search in rounds lives in bytes the caller holds: begin, then round
 * and give by turns, with found reading the result.
 */
#include "dmcodec.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "best_encoder.h"
#include "delta_decoder.h"
#include "delta_encoder.h"
#include "expand_paths.h"
#include "pack_paths.h"
#include "recording.h"
#include "search_rounds.h"

namespace {

// Length checks divide this limit instead of multiplying the length, so that the test itself
// cannot wrap around.
constexpr std::size_t most_bytes = std::numeric_limits<std::size_t>::max();

// The packing and expanding functions work on unsigned bytes; the cast keeps the bits, so a sample
// of -1 is read as 255.
const std::uint8_t* bytes_of(const std::int8_t* bytes) { return reinterpret_cast<const std::uint8_t*>(bytes); }
std::uint8_t* bytes_of(std::int8_t* bytes) { return reinterpret_cast<std::uint8_t*>(bytes); }

// Tells whether two byte ranges share a byte. An empty range shares none, whatever its pointer, so
// null with length 0 passes.
bool overlap(const void* a, std::size_t a_length, const void* b, std::size_t b_length) {
    if (a_length == 0 || b_length == 0) {
        return false;
    }
    const auto a_start = reinterpret_cast<std::uintptr_t>(a);
    const auto b_start = reinterpret_cast<std::uintptr_t>(b);
    // Subtracting the lower start from the higher avoids computing an end address, which could
    // wrap. Ranges that only touch do not overlap: with a at 100 for 10 bytes and b at 110, the
    // distance 10 is not below 10.
    return a_start < b_start ? b_start - a_start < a_length : a_start - b_start < b_length;
}

// What every call that reads `input_length` bytes and writes `output_length`
// checks before it touches either.
dm_status check_buffers(const void* input, std::size_t input_length, const void* output, std::size_t output_length,
                        std::size_t capacity) {
    // A null pointer is accepted when its length is 0, so empty input needs no buffer.
    if ((input == nullptr && input_length != 0) || (output == nullptr && output_length != 0)) {
        return DM_NULL_POINTER;
    }
    if (capacity < output_length) {
        return DM_OUTPUT_TOO_SMALL;
    }
    // Only the bytes that will be written count here, not the whole capacity, so an unused tail of
    // the output buffer may lie over the input.
    if (overlap(input, input_length, output, output_length)) {
        return DM_BUFFERS_OVERLAP;
    }
    return DM_OK;
}

// Every state that init and the calls after it leave, and no other.
bool is_valid(const dm_encoder& encoder) {
    // Bits at and above code_count must be 0 because take_codes only ORs new ones in. Each code
    // moves the level by one and a full byte moves it by an even amount, so level and code_count
    // are both even or both odd: after 3 codes from level 0 the level is odd.
    return encoder.code_count < 8 && encoder.codes >> encoder.code_count == 0 && encoder.reserved == 0 &&
           (encoder.level + encoder.code_count) % 2 == 0;
}

// Before the first write the level can only be 0, the value dm_decoder_write puts out as the start
// of the staircase.
bool is_valid(const dm_decoder& decoder) {
    return decoder.started <= 1 && (decoder.started == 1 || decoder.level == 0) && decoder.reserved[0] == 0 &&
           decoder.reserved[1] == 0;
}

// What every streaming call after init checks first: its state and the
// count it reports, and that the state is one init and the calls left.
template <typename State>
dm_status check_state(const State* state, const std::size_t* count) {
    // The pointer test comes first because is_valid reads through the state.
    if (state == nullptr || count == nullptr) {
        return DM_NULL_POINTER;
    }
    return is_valid(*state) ? DM_OK : DM_BAD_STATE;
}

// Takes samples into the byte not yet written until it is full or they run
// out; returns how many it took.
std::size_t take_codes(dm_encoder& encoder, const std::int8_t* samples, std::size_t sample_count) {
    // The first sample taken goes to the lowest free bit. From an empty byte at level 0, rise,
    // rise, fall gives the bits 011, so codes is 3, code_count 3 and level 1. The count may reach
    // 8 here, which is_valid refuses, so the caller has to store and clear a full byte before it
    // returns.
    std::size_t taken = 0;
    int level = encoder.level;
    unsigned codes = encoder.codes;
    unsigned count = encoder.code_count;
    for (; taken < sample_count && count < 8; ++taken, ++count) {
        const bool rise = dm::rises(level, samples[taken]);
        codes |= static_cast<unsigned>(rise) << count;
        level += rise ? 1 : -1;
    }
    encoder.level = static_cast<std::int8_t>(level);
    encoder.codes = static_cast<std::uint8_t>(codes);
    encoder.code_count = static_cast<std::uint8_t>(count);
    return taken;
}

// A chunk cut into lanes gets stretches of chunk / lanes samples, and the two
// tracks of a stretch take some hundreds of samples to meet: a stretch whose
// tracks do not meet is done again serially. So a short chunk runs serially,
// and a middle one in the 16 lanes of SSE2 rather than the 32 of AVX2, up to
// twice as fast there.
constexpr std::size_t shortest_chunk_in_lanes = 16384;
constexpr std::size_t shortest_chunk_in_avx2 = 65536;

// Chooses by chunk length: 10000 samples get the portable path, 20000 the SSE2 one, 70000 whatever
// the table has chosen. Where the table has no SSE2 path, the middle range falls back to the
// chosen one too.
dm::PackFunction pack_path_for(std::size_t sample_count) {
    const dm::PathTable<dm::PackFunction>& paths = dm::pack_paths();
    if (sample_count < shortest_chunk_in_lanes) {
        return paths.find(dm::InstructionSet::portable);
    }
    const dm::PackFunction sse2 = paths.find(dm::InstructionSet::sse2);
    return sample_count < shortest_chunk_in_avx2 && sse2 != nullptr ? sse2 : paths.chosen();
}

// Turns the C enumeration into the library's own and gives an empty result for any other value,
// which callers report as DM_BAD_METHOD or as a work length of 0.
std::optional<dm::recording::Method> method_of(const dm_method& method) {
    // As dm_status_text reads a status: a C caller may pass any int.
    static_assert(sizeof(dm_method) == sizeof(int));
    int value = 0;
    std::memcpy(&value, &method, sizeof value);
    switch (value) {
        case DM_METHOD_PACK:
            return dm::recording::Method::pack;
        case DM_METHOD_SAMPLES:
            return dm::recording::Method::samples;
        case DM_METHOD_RECORDING:
            return dm::recording::Method::recording;
    }
    return std::nullopt;
}

// The values are matched to the fields by position, so this list must follow the declaration order
// of dm_recording_quality. The largest gap is counted in sixteenths and divided here: 24 becomes
// 1.5.
dm_recording_quality quality_of(const dm::recording::Quality& quality) {
    return {quality.compared,   quality.signal_energy,      quality.error_energy,
            quality.overloaded, quality.largest_gap / 16.0, dm::recording::snr_db(quality)};
}

// What every call on a recording checks first; sets *peak on DM_OK.
dm_status check_recording(const float* samples, std::size_t sample_count, int gain, float* peak) {
    if (samples == nullptr && sample_count != 0) {
        return DM_NULL_POINTER;
    }
    // Callers multiply sample_count by sizeof(float) after this check, and rely on it for a
    // product that does not wrap.
    if (sample_count > most_bytes / sizeof(float)) {
        return DM_TOO_LONG;
    }
    if (!dm::recording::is_gain(gain)) {
        return DM_BAD_GAIN;
    }
    // This reads the samples, so it has to follow the null and length checks. An empty result
    // means that a sample is not finite.
    const std::optional<float> found = dm::recording::peak_of(samples, sample_count);
    if (!found) {
        return DM_NOT_FINITE;
    }
    *peak = *found;
    return DM_OK;
}

// What the calls that write a stream of `length` bytes from `input_bytes`
// with a work area of `needed` bytes check of all three.
dm_status check_stream_and_work(const void* input, std::size_t input_bytes, std::size_t length, std::uint8_t* stream,
                                std::size_t stream_capacity, void* work, std::size_t work_length, std::size_t needed) {
    // The input and stream are settled before the work area is looked at, so with several faults
    // the caller hears of the stream first.
    const dm_status status = check_buffers(input, input_bytes, stream, length, stream_capacity);
    if (status != DM_OK) {
        return status;
    }
    // A method that needs no work area may be given a null one.
    if (work == nullptr && needed != 0) {
        return DM_NULL_POINTER;
    }
    if (work_length < needed) {
        return DM_WORK_TOO_SMALL;
    }
    // Only the needed bytes are compared, so a larger work area may reach into the other buffers
    // beyond that point.
    if (overlap(work, needed, input, input_bytes) || overlap(work, needed, stream, length)) {
        return DM_BUFFERS_OVERLAP;
    }
    return DM_OK;
}

// What the encoding calls check: the recording, then its length, their
// stream and their work area; sets *peak on DM_OK.
dm_status check_encoding(const float* samples, std::size_t sample_count, int gain, std::uint8_t* stream,
                         std::size_t stream_capacity, void* work, std::size_t work_length, std::size_t needed,
                         float* peak) {
    // Has to run first: it bounds the sample count for the byte length computed below and finds
    // the peak the caller needs for its scale.
    const dm_status status = check_recording(samples, sample_count, gain, peak);
    if (status != DM_OK) {
        return status;
    }
    if (sample_count < 8) {
        return DM_TOO_SHORT;
    }
    return check_stream_and_work(samples, sample_count * sizeof(float), dm::packed_length(sample_count), stream,
                                 stream_capacity, work, work_length, needed);
}

// The result of a search of `tries` encodes whose best stream, of `gain`,
// has `quality`; try t was at gain_of(t) with an SNR of snr_of(t).
template <typename GainOf, typename SnrOf>
dm_search_result result_of(unsigned tries, int gain, const dm_recording_quality& quality, GainOf gain_of,
                           SnrOf snr_of) {
    // Starting from zeros leaves the entries past the last try at 0. The loop has no limit but
    // tries, which therefore must not exceed the length of the two arrays.
    dm_search_result result{};
    result.gain = gain;
    result.quality = quality;
    result.tries = tries;
    for (unsigned t = 0; t < tries; ++t) {
        result.tried_gains[t] = gain_of(t);
        result.tried_snr_db[t] = snr_of(t);
    }
    return result;
}

// dm_search and dm_search_reporting. The method is taken by reference, as
// method_of reads it: a C caller may pass any int.
dm_status search_recording(const float* samples, std::size_t sample_count, const dm_method& method,
                           std::uint8_t* stream, std::size_t stream_capacity, void* work, std::size_t work_length,
                           dm_search_result* result, dm::recording::Tried told) {
    // The method is settled first because the size of the work area depends on it.
    const std::optional<dm::recording::Method> chosen = method_of(method);
    if (!chosen) {
        return DM_BAD_METHOD;
    }
    if (result == nullptr) {
        return DM_NULL_POINTER;
    }
    float peak = 0;
    // The caller gives no gain for a search, so DM_NO_GAIN takes its place. It passes through the
    // same is_gain check as any other gain, and that check has to accept it for a search to run.
    const dm_status status =
        check_encoding(samples, sample_count, DM_NO_GAIN, stream, stream_capacity, work, work_length,
                       dm::recording::search_work_length(sample_count, *chosen), &peak);
    if (status != DM_OK) {
        return status;
    }
    const dm::recording::Found found = dm::recording::search(samples, sample_count, peak, *chosen, stream, work, told);
    *result = result_of(
        found.tries, found.gain, quality_of(found.quality), [&](unsigned t) { return found.tried_gains[t]; },
        [&](unsigned t) { return dm::recording::snr_db(found.tried[t]); });
    return DM_OK;
}

// What a search's qualities given back are compared by: the SNR, exactly.
bool better_given(const dm_recording_quality& a, const dm_recording_quality& b) {
    // Only the two energies are carried over; the rounded snr_db a caller hands in has no say in
    // which try wins. Whoever gives a quality must therefore fill in both energies.
    const auto exact = [](const dm_recording_quality& quality) {
        dm::recording::Quality compared;
        compared.signal_energy = quality.signal_energy;
        compared.error_energy = quality.error_energy;
        return compared;
    };
    return dm::recording::better(exact(a), exact(b));
}

using SearchState = dm::recording::SearchRounds<dm_recording_quality, better_given>;

// Copies the caller's state, which may have any alignment, into `search`.
dm_status load_state(const void* state, std::size_t state_length, SearchState& search) {
    if (state == nullptr) {
        return DM_NULL_POINTER;
    }
    // A longer buffer is accepted, and only the first sizeof search bytes of it are read.
    if (state_length < sizeof search) {
        return DM_BAD_STATE;
    }
    std::memcpy(&search, state, sizeof search);
    // The bytes come from the caller, so the state is tested after copying and before any step
    // runs on it.
    return search.valid() ? DM_OK : DM_BAD_STATE;
}

// Runs `step` on the caller's state, storing it back when it returns DM_OK.
template <typename Step>
dm_status with_state(void* state, std::size_t state_length, Step step) {
    // The step works on a local copy, so when it fails the caller's bytes stay as they were and
    // the call can be repeated with better arguments.
    SearchState search;
    dm_status status = load_state(state, state_length, search);
    if (status == DM_OK) {
        status = step(search);
    }
    if (status == DM_OK) {
        std::memcpy(state, &search, sizeof search);
    }
    return status;
}

}  // namespace

extern "C" {

// The texts are string literals: the caller must not free or change them, and they stay valid for
// the whole run.
const char* dm_status_text(dm_status status) {
    // A C caller may pass any int; in C++ an enumeration holds only the
    // values of its enumerators' bits, so the value is read as an int.
    static_assert(sizeof(dm_status) == sizeof(int));
    int value = 0;
    std::memcpy(&value, &status, sizeof value);
    switch (value) {
        case DM_OK:
            return "Done.";
        case DM_NULL_POINTER:
            return "A buffer pointer is null.";
        case DM_OUTPUT_TOO_SMALL:
            return "The output buffer is too small.";
        case DM_TOO_LONG:
            return "The output would be longer than memory can hold.";
        case DM_BUFFERS_OVERLAP:
            return "The input and output buffers overlap.";
        case DM_BAD_STATE:
            return "The state was not set by its init call.";
        case DM_WORK_TOO_SMALL:
            return "The work area is too small.";
        case DM_LENGTHS_MISMATCH:
            return "The staircase is not as long as the samples give.";
        case DM_NOT_FINITE:
            return "A sample of the recording is not a finite number.";
        case DM_BAD_GAIN:
            return "The gain is not a peak of 0 to -48 dB in steps of 0.25 dB.";
        case DM_BAD_METHOD:
            return "The method is not one of the library's.";
        case DM_TOO_SHORT:
            return "A recording of fewer than 8 samples gives no stream.";
        case DM_OUT_OF_TURN:
            return "The search in rounds was given a result or asked for a round out of turn.";
    }
    return "Unknown status.";
}

long dm_version(void) { return DM_VERSION; }

const char* dm_version_string(void) { return DM_VERSION_STRING; }

size_t dm_packed_length(size_t sample_count) { return dm::packed_length(sample_count); }

dm_status dm_expanded_length(size_t stream_length, size_t* staircase_length) {
    if (staircase_length == nullptr) {
        return DM_NULL_POINTER;
    }
    // No length comes back when the staircase would not fit in size_t; *staircase_length is then
    // left untouched.
    const std::optional<std::size_t> length = dm::expanded_length(stream_length);
    if (!length) {
        return DM_TOO_LONG;
    }
    *staircase_length = *length;
    return DM_OK;
}

dm_status dm_pack(const int8_t* samples, size_t sample_count, uint8_t* stream, size_t stream_capacity) {
    // The length is computed from the count alone, before any pointer is checked, so that the
    // capacity can be tested against it.
    const std::size_t length = dm::packed_length(sample_count);
    const dm_status status = check_buffers(samples, sample_count, stream, length, stream_capacity);
    if (status == DM_OK) {
        dm::pack_delta_stream(bytes_of(samples), sample_count, stream);
    }
    return status;
}

size_t dm_best_work_length(size_t sample_count) { return dm::best_work_length(sample_count); }

dm_status dm_best(const int8_t* samples, size_t sample_count, uint8_t* stream, size_t stream_capacity, void* work,
                  size_t work_length) {
    // The work area is tested against the same best_work_length that dm_best_work_length reports,
    // so a buffer of that size is enough.
    const dm_status status =
        check_stream_and_work(samples, sample_count, dm::packed_length(sample_count), stream, stream_capacity, work,
                              work_length, dm::best_work_length(sample_count));
    if (status == DM_OK) {
        dm::best_delta_stream(bytes_of(samples), sample_count, stream, work);
    }
    return status;
}

dm_status dm_measure(const int8_t* samples, size_t sample_count, const int8_t* staircase, size_t staircase_length,
                     dm_quality* quality) {
    if (quality == nullptr) {
        return DM_NULL_POINTER;
    }
    // Samples beyond the last whole eight have no byte in the stream and are left out. For 19
    // samples 16 are compared, and the staircase must hold 17 levels: the start and one for each
    // sample compared.
    const std::size_t compared = sample_count / 8 * 8;
    if (compared == 0 || staircase_length != compared + 1) {
        return DM_LENGTHS_MISMATCH;
    }
    // Neither length is 0 now.
    if (samples == nullptr || staircase == nullptr) {
        return DM_NULL_POINTER;
    }
    dm_quality measured{};
    measured.compared = compared;
    for (std::size_t k = 0; k < compared; ++k) {
        const int sample = samples[k];
        // Level 0 of the staircase is the start, before any sample, so sample k is held against
        // level k + 1. A sample of 10 against a level of 7 has a gap of 3: it adds 9 to the error
        // energy and counts as overloaded.
        const int gap = std::abs(sample - staircase[k + 1]);
        measured.signal_energy += static_cast<std::uint64_t>(sample * sample);
        measured.error_energy += static_cast<std::uint64_t>(gap * gap);
        measured.overloaded += gap > 1 ? 1 : 0;
        measured.largest_gap = gap > measured.largest_gap ? gap : measured.largest_gap;
    }
    // Zero error is tested first, so silence matched exactly gives plus infinity rather than 0 /
    // 0. The second test keeps the logarithm from a ratio of 0. Otherwise a signal energy of 100
    // times the error gives 20 dB.
    if (measured.error_energy == 0) {
        measured.snr_db = std::numeric_limits<double>::infinity();
    } else if (measured.signal_energy == 0) {
        measured.snr_db = -std::numeric_limits<double>::infinity();
    } else {
        measured.snr_db =
            10 * std::log10(static_cast<double>(measured.signal_energy) / static_cast<double>(measured.error_energy));
    }
    *quality = measured;
    return DM_OK;
}

dm_status dm_prepare(const float* samples, size_t sample_count, int gain, int8_t* prepared, size_t prepared_capacity) {
    float peak = 0;
    dm_status status = check_recording(samples, sample_count, gain, &peak);
    if (status == DM_OK) {
        // Runs only after check_recording has bounded the count, as the multiplication needs. The
        // overlap test rules out preparing a recording in place.
        status = check_buffers(samples, sample_count * sizeof(float), prepared, sample_count, prepared_capacity);
    }
    if (status == DM_OK) {
        dm::recording::prepare(samples, sample_count, dm::recording::scale_of(gain, peak), prepared);
    }
    return status;
}

dm_status dm_measure_recording(const float* samples, size_t sample_count, int gain, const uint8_t* stream,
                               size_t stream_length, dm_recording_quality* quality) {
    if (quality == nullptr) {
        return DM_NULL_POINTER;
    }
    // The tests that need only lengths and pointers come before check_recording, which has to read
    // the samples.
    if (sample_count < 8) {
        return DM_TOO_SHORT;
    }
    if (stream_length != dm::packed_length(sample_count)) {
        return DM_LENGTHS_MISMATCH;
    }
    if (stream == nullptr) {
        return DM_NULL_POINTER;
    }
    float peak = 0;
    // The scale is worked out again from the gain and this recording's peak. The figures therefore
    // describe the stream only if both the recording and the gain are those it was encoded with.
    const dm_status status = check_recording(samples, sample_count, gain, &peak);
    if (status == DM_OK) {
        *quality =
            quality_of(dm::recording::measure(samples, sample_count, dm::recording::scale_of(gain, peak), stream));
    }
    return status;
}

size_t dm_encode_work_length(size_t sample_count, dm_method method) {
    const std::optional<dm::recording::Method> chosen = method_of(method);
    // An unknown method yields 0 because a length has no room for a status; dm_encode_recording is
    // the call that reports DM_BAD_METHOD.
    return chosen ? dm::recording::encode_work_length(sample_count, *chosen) : 0;
}

dm_status dm_encode_recording(const float* samples, size_t sample_count, int gain, dm_method method, uint8_t* stream,
                              size_t stream_capacity, void* work, size_t work_length, dm_recording_quality* quality) {
    const std::optional<dm::recording::Method> chosen = method_of(method);
    if (!chosen) {
        return DM_BAD_METHOD;
    }
    float peak = 0;
    const dm_status status = check_encoding(samples, sample_count, gain, stream, stream_capacity, work, work_length,
                                            dm::recording::encode_work_length(sample_count, *chosen), &peak);
    if (status != DM_OK) {
        return status;
    }
    const dm::recording::Quality measured =
        dm::recording::encode(samples, sample_count, dm::recording::scale_of(gain, peak), *chosen, stream, work);
    // The quality is optional here, so null just drops the figures, whereas a search refuses a
    // null result.
    if (quality != nullptr) {
        *quality = quality_of(measured);
    }
    return DM_OK;
}

size_t dm_search_work_length(size_t sample_count, dm_method method) {
    const std::optional<dm::recording::Method> chosen = method_of(method);
    return chosen ? dm::recording::search_work_length(sample_count, *chosen) : 0;
}

dm_status dm_search(const float* samples, size_t sample_count, dm_method method, uint8_t* stream,
                    size_t stream_capacity, void* work, size_t work_length, dm_search_result* result) {
    // The empty braces pass a value-initialized Tried, with no callback or context from the
    // caller.
    return search_recording(samples, sample_count, method, stream, stream_capacity, work, work_length, result, {});
}

dm_status dm_search_reporting(const float* samples, size_t sample_count, dm_method method, uint8_t* stream,
                              size_t stream_capacity, void* work, size_t work_length, dm_search_result* result,
                              dm_search_tried tried, void* context) {
    // The context goes along with the callback untouched; nothing here reads it.
    return search_recording(samples, sample_count, method, stream, stream_capacity, work, work_length, result,
                            {tried, context});
}

// The state is an opaque block of this many bytes, which the caller must provide to
// dm_search_begin and keep between calls.
size_t dm_search_state_length(void) { return sizeof(SearchState); }

dm_status dm_search_begin(void* state, size_t state_length) {
    if (state == nullptr) {
        return DM_NULL_POINTER;
    }
    // The state is an output in this call, hence the status for a short buffer; the later calls
    // answer DM_BAD_STATE to the same length.
    if (state_length < sizeof(SearchState)) {
        return DM_OUTPUT_TOO_SMALL;
    }
    // Built locally and copied out, so the caller's block may hold anything beforehand and need
    // not be aligned.
    SearchState search;
    search.begin();
    std::memcpy(state, &search, sizeof search);
    return DM_OK;
}

dm_status dm_search_round(void* state, size_t state_length, int* gains, unsigned width, unsigned* count) {
    return with_state(state, state_length, [&](SearchState& search) {
        if (count == nullptr || (gains == nullptr && width != 0)) {
            return DM_NULL_POINTER;
        }
        // While a round is open its results are still owed, so another cannot be asked for;
        // dm_search_give has to supply them first.
        if (search.round_open()) {
            return DM_OUT_OF_TURN;
        }
        // A width of 0 has no room for a gain, so it is accepted only once the search is done.
        if (width == 0 && !search.done()) {
            return DM_OUTPUT_TOO_SMALL;
        }
        *count = search.round(width, gains);
        return DM_OK;
    });
}

dm_status dm_search_give(void* state, size_t state_length, int gain, const dm_recording_quality* quality) {
    return with_state(state, state_length, [&](SearchState& search) {
        if (quality == nullptr) {
            return DM_NULL_POINTER;
        }
        if (!dm::recording::is_gain(gain)) {
            return DM_BAD_GAIN;
        }
        // A refused result turns into DM_OUT_OF_TURN, and with_state then does not store the
        // state.
        return search.give(gain, *quality) ? DM_OK : DM_OUT_OF_TURN;
    });
}

dm_status dm_search_found(const void* state, size_t state_length, dm_search_result* result) {
    SearchState search;
    // Loads the state directly instead of through with_state because the caller's block is const
    // and nothing is written back.
    const dm_status status = load_state(state, state_length, search);
    if (status != DM_OK) {
        return status;
    }
    if (result == nullptr) {
        return DM_NULL_POINTER;
    }
    // Before any result is given there is no best try to look up, so the gain is DM_NO_GAIN and
    // the quality all zeros. The SNR listed for each try is the snr_db the caller gave, although
    // the best is picked by the energies.
    const bool any = search.tries() != 0;
    const unsigned best = search.best();
    *result = result_of(
        search.tries(), any ? search.tried_gain(best) : DM_NO_GAIN, any ? search.tried(best) : dm_recording_quality{},
        [&](unsigned t) { return search.tried_gain(t); }, [&](unsigned t) { return search.tried(t).snr_db; });
    return DM_OK;
}

dm_status dm_expand(const uint8_t* stream, size_t stream_length, int8_t* staircase, size_t staircase_capacity) {
    const std::optional<std::size_t> length = dm::expanded_length(stream_length);
    if (!length) {
        return DM_TOO_LONG;
    }
    const dm_status status = check_buffers(stream, stream_length, staircase, *length, staircase_capacity);
    if (status == DM_OK) {
        dm::expand_delta_stream(stream, stream_length, bytes_of(staircase));
    }
    return status;
}

void dm_encoder_init(dm_encoder* encoder) {
    if (encoder != nullptr) {
        *encoder = dm_encoder{};
    }
}

// Fills the pending byte first, packs whole bytes next and keeps the rest for the next call. With
// 3 codes pending and 21 samples, length is 2 + (5 + 3) / 8 = 3: five samples complete the pending
// byte, and the other 16 make two more.
dm_status dm_encoder_write(dm_encoder* encoder, const int8_t* samples, size_t sample_count, uint8_t* stream,
                           size_t stream_capacity, size_t* written) {
    if (const dm_status checked = check_state(encoder, written); checked != DM_OK) {
        return checked;
    }
    // The sum would overflow for the longest chunks.
    const std::size_t length = sample_count / 8 + (sample_count % 8 + encoder->code_count) / 8;
    // Nothing in the encoder has changed yet, so after a refusal the same chunk can be written
    // again with a larger buffer.
    const dm_status status = check_buffers(samples, sample_count, stream, length, stream_capacity);
    if (status != DM_OK) {
        return status;
    }
    std::size_t taken = 0;
    std::size_t stored = 0;
    if (encoder->code_count != 0) {
        taken = take_codes(*encoder, samples, sample_count);
        // If the samples run out first, the count stays between 1 and 7, no byte is stored and the
        // block below is skipped.
        if (encoder->code_count == 8) {
            stream[stored++] = encoder->codes;
            encoder->codes = 0;
            encoder->code_count = 0;
        }
    }
    if (encoder->code_count == 0) {
        // With fewer than 8 samples left this is 0, and the portable path is still called, so it
        // must then hand back the level it was given.
        const std::size_t whole = (sample_count - taken) / 8 * 8;
        encoder->level = static_cast<std::int8_t>(
            pack_path_for(whole)(bytes_of(samples + taken), whole, encoder->level, stream + stored));
        taken += whole;
        stored += whole / 8;
        // At most 7 samples remain, so the byte cannot fill here and the state stays one that
        // is_valid accepts. The level must already be the one the packing returned.
        take_codes(*encoder, samples + taken, sample_count - taken);
    }
    *written = stored;
    return DM_OK;
}

// Reports the 0 to 7 samples whose codes never filled a byte and drops them, then resets the
// encoder so that it can start another stream without init.
dm_status dm_encoder_end(dm_encoder* encoder, size_t* uncoded) {
    if (const dm_status checked = check_state(encoder, uncoded); checked != DM_OK) {
        return checked;
    }
    *uncoded = encoder->code_count;
    *encoder = dm_encoder{};
    return DM_OK;
}

void dm_decoder_init(dm_decoder* decoder) {
    if (decoder != nullptr) {
        *decoder = dm_decoder{};
    }
}

dm_status dm_decoder_write(dm_decoder* decoder, const uint8_t* stream, size_t stream_length, int8_t* staircase,
                           size_t staircase_capacity, size_t* written) {
    if (const dm_status checked = check_state(decoder, written); checked != DM_OK) {
        return checked;
    }
    // The first write also puts out the start level, so 2 bytes give 17 levels at first and 16 in
    // later calls. A first write of no bytes still writes that one level and needs room for it.
    const std::size_t starting = decoder->started == 0 ? 1 : 0;
    // Tested by division because 8 * stream_length + starting could wrap around.
    if (stream_length > (most_bytes - starting) / 8) {
        return DM_TOO_LONG;
    }
    const std::size_t length = 8 * stream_length + starting;
    const dm_status status = check_buffers(stream, stream_length, staircase, length, staircase_capacity);
    if (status != DM_OK) {
        return status;
    }
    std::uint8_t* levels = bytes_of(staircase);
    if (starting != 0) {
        // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): check_buffers refused a null staircase
        *levels++ = 0;
        // Set only after the checks pass, so a refused first write still owes the start level.
        decoder->started = 1;
    }
    // The level after the last bit is kept, so the next chunk carries on where this one stopped.
    decoder->level = static_cast<std::int8_t>(
        dm::expand_paths().chosen()(stream, stream_length, static_cast<std::uint8_t>(decoder->level), levels));
    *written = length;
    return DM_OK;
}

// A decoder that never got a write still owes the start level, so an empty stream gives a
// staircase of one 0. After a refusal the decoder is not reset, and the call can be made again.
dm_status dm_decoder_end(dm_decoder* decoder, int8_t* staircase, size_t staircase_capacity, size_t* written) {
    if (const dm_status checked = check_state(decoder, written); checked != DM_OK) {
        return checked;
    }
    const std::size_t length = decoder->started == 0 ? 1 : 0;
    const dm_status status = check_buffers(nullptr, 0, staircase, length, staircase_capacity);
    if (status != DM_OK) {
        return status;
    }
    if (length != 0) {
        staircase[0] = 0;
    }
    *written = length;
    *decoder = dm_decoder{};
    return DM_OK;
}

}  // extern "C"
