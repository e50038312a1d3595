// The library's calls on recordings, given floats of every kind (not a
// number, infinite, subnormal, huge, tiny) at any gain, by any method, with
// buffers missing, short or overlapping. A call refuses only for a fault it
// was given, and then writes nothing; one that is done writes its output and
// nothing else; the work lengths are as the header gives them. Of a
// recording the calls take: each prepared sample is about its level;
// DMPACK's rule and DMBEST write what dm_pack and dm_best write of the
// prepared samples; a stream measures as its encoding reported; the
// recording's own least squares is never further from the recording than
// DMBEST; the search's stream is the encoding at the gain it found; and the
// search in rounds finds what the search finds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "dmcodec.h"
#include "fuzz_support.h"

namespace {

using fuzz::Bytes;

// The input: these bytes, then the samples.
struct Header {
    std::uint8_t encoding;    // how the rest becomes floats
    std::uint8_t gain;        // a gain, no gain or one that is none
    std::uint8_t method;      // a method or one that is none
    std::uint8_t fault;       // the fault given to every call, if any
    std::uint8_t amount;      // how short, or where a buffer overlaps
    std::uint8_t factor[4];   // the float that multiplies 8-bit samples
    std::uint8_t special_at;  // where a special value replaces a sample
    std::uint8_t special;     // which one, if any
};

constexpr std::size_t header_length = sizeof(Header);

float float_of(const std::uint8_t* bytes) {
    const std::uint32_t bits = bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8 |
                               static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::vector<float> samples_of(const Header& header, const std::uint8_t* data, std::size_t size) {
    std::vector<float> samples;
    switch (header.encoding % 4) {
        case 0: {
            // 8-bit samples times any float: peaks tiny, huge or overflowing.
            const float factor = float_of(header.factor);
            for (std::size_t k = 0; k < size; ++k) {
                samples.push_back(static_cast<float>(static_cast<std::int8_t>(data[k])) * factor);
            }
            break;
        }
        case 1:
            for (std::size_t k = 0; k + 1 < size; k += 2) {
                samples.push_back(static_cast<float>(static_cast<std::int16_t>(data[k] | data[k + 1] << 8)) / 32768.0F);
            }
            break;
        case 2:
            for (std::size_t k = 0; k + 3 < size; k += 4) {
                samples.push_back(float_of(data + k));
            }
            break;
        default:
            for (std::size_t k = 0; k < size; ++k) {
                samples.push_back(static_cast<float>(static_cast<std::int8_t>(data[k])) / 128.0F);
            }
    }
    constexpr float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::denorm_min(),
                                  -std::numeric_limits<float>::denorm_min(),
                                  std::numeric_limits<float>::max(),
                                  -std::numeric_limits<float>::max(),
                                  std::numeric_limits<float>::min(),
                                  1e-40F,
                                  -0.0F};
    constexpr std::size_t special_count = sizeof specials / sizeof specials[0];
    if (!samples.empty() && header.special % 16 < special_count) {
        samples[header.special_at % samples.size()] = specials[header.special % 16];
    }
    return samples;
}

int gain_of(std::uint8_t selector) {
    constexpr int strays[] = {
        2, -193, -194, 3, -1000, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    if (selector <= -DM_LOWEST_GAIN) {
        return -selector;
    }
    return selector < 224 ? DM_NO_GAIN : strays[selector % 8];
}

bool is_gain(int gain) { return gain == DM_NO_GAIN || (gain <= 0 && gain >= DM_LOWEST_GAIN); }

// 3 is the one value past the methods that an enumeration of theirs holds in
// C++; the C tests give the others.
dm_method method_of(std::uint8_t selector) { return static_cast<dm_method>(selector < 248 ? selector % 3 : 3); }

bool is_method(dm_method method) { return method <= DM_METHOD_RECORDING; }

enum class Fault {
    none,
    samples_null,
    output_null,
    work_null,
    output_short,
    work_short,
    output_in_samples,
    work_in_buffers,
    result_null,
    huge_count
};

Fault fault_of(std::uint8_t selector) {
    constexpr Fault faults[] = {Fault::samples_null,    Fault::output_null, Fault::work_null,
                                Fault::output_short,    Fault::work_short,  Fault::output_in_samples,
                                Fault::work_in_buffers, Fault::result_null, Fault::huge_count};
    constexpr std::size_t fault_count = sizeof faults / sizeof faults[0];
    const std::size_t chosen = selector % 16;
    return chosen < fault_count ? faults[chosen] : Fault::none;
}

bool overlap(const void* a, std::size_t a_length, const void* b, std::size_t b_length) {
    const auto a_start = reinterpret_cast<std::uintptr_t>(a);
    const auto b_start = reinterpret_cast<std::uintptr_t>(b);
    return a_length != 0 && b_length != 0 && a_start < b_start + b_length && b_start < a_start + a_length;
}

struct Span {
    const void* start;
    std::size_t length;
};

// What one call is given: buffers of the recording's real lengths, with the
// fault made.
class Arguments {
public:
    Arguments(std::vector<float>& samples, Fault fault, std::uint8_t amount, std::size_t output_length,
              std::size_t work_needed)
        : count_(samples.size()),
          samples_(samples.data()),
          has_result_(fault != Fault::result_null),
          output_buffer_(buffer_of(output_length, fault == Fault::output_short, amount, 0x3C)),
          output_(fault == Fault::output_null ? nullptr : output_buffer_.data()),
          capacity_(output_buffer_.size()),
          work_buffer_(buffer_of(work_needed, fault == Fault::work_short, amount, 0xC3)),
          work_(fault == Fault::work_null ? nullptr : work_buffer_.data()),
          work_length_(work_buffer_.size()) {
        if (fault == Fault::output_in_samples && !samples.empty()) {
            const std::size_t offset = amount % (samples.size() * sizeof(float));
            output_ = reinterpret_cast<std::uint8_t*>(samples.data()) + offset;
            capacity_ = samples.size() * sizeof(float) - offset;
        }

        if (fault == Fault::work_in_buffers) {
            // Starting in the bytes of the output or the samples that the call
            // takes, up to the end of that buffer.
            const bool in_output = amount % 2 == 0;
            std::uint8_t* const into = in_output ? output_ : reinterpret_cast<std::uint8_t*>(samples.data());
            const std::size_t taken = in_output ? std::min(capacity_, output_length) : samples.size() * sizeof(float);
            if (into != nullptr && taken > 0) {
                const std::size_t offset = amount / 2 % taken;
                work_ = into + offset;
                work_length_ = (in_output ? capacity_ : samples.size() * sizeof(float)) - offset;
            }
        }
        if (fault == Fault::samples_null) {
            samples_ = nullptr;
        }
        if (fault == Fault::huge_count) {
            count_ = std::numeric_limits<std::size_t>::max() / sizeof(float) + 1 + amount;
        }
    }

    std::size_t count() const { return count_; }
    float* samples() const { return samples_; }
    std::uint8_t* output() const { return output_; }
    std::size_t capacity() const { return capacity_; }
    void* work() const { return work_; }
    std::size_t work_length() const { return work_length_; }
    bool has_result() const { return has_result_; }
    // The output's first `length` bytes, which the call writes when it is
    // done, and the rest, which it never writes.
    Span written(std::size_t length) const {
        return output_ == nullptr ? Span{nullptr, 0} : Span{output_, std::min(capacity_, length)};
    }
    Span past(std::size_t length) const {
        return output_ == nullptr || capacity_ <= length ? Span{nullptr, 0}
                                                         : Span{output_ + length, capacity_ - length};
    }
    // The samples' bytes, when the count is theirs.
    std::size_t sample_bytes() const { return is_huge() ? 0 : count_ * sizeof(float); }
    bool is_huge() const { return count_ > std::numeric_limits<std::size_t>::max() / sizeof(float); }

private:
    // Room for `length` bytes and a few more, or fewer when it is to be
    // short, filled with a pattern.
    static Bytes buffer_of(std::size_t length, bool is_short, std::uint8_t amount, std::uint8_t seed) {
        Bytes bytes;
        std::uint8_t value = seed;
        std::generate_n(std::back_inserter(bytes),
                        is_short && length > 0 ? length - 1 - amount % length : length + amount % 4,
                        [&value] { return value = static_cast<std::uint8_t>(value + 7); });
        return bytes;
    }

    std::size_t count_;
    float* samples_;
    bool has_result_;
    Bytes output_buffer_;
    std::uint8_t* output_;
    std::size_t capacity_;
    Bytes work_buffer_;
    void* work_;
    std::size_t work_length_;
};

// The faults that a call was given: it must refuse with one of them, or be
// done when there are none.
class Faults {
public:
    void add_if(bool present, dm_status status) {
        if (present) {
            statuses_.push_back(status);
        }
    }

    // The faults of every call on a recording at a gain.
    void add_recording(const Arguments& given, int gain, bool finite) {
        add_if(given.samples() == nullptr && given.count() != 0, DM_NULL_POINTER);
        add_if(given.is_huge(), DM_TOO_LONG);
        add_if(!is_gain(gain), DM_BAD_GAIN);
        add_if(!given.is_huge() && given.samples() != nullptr && !finite, DM_NOT_FINITE);
    }

    // The faults of a call that writes a stream with a work area of `needed`
    // bytes.
    void add_encoding(const Arguments& given, std::size_t needed) {
        const std::size_t length = given.is_huge() ? 0 : dm_packed_length(given.count());
        add_if(given.count() < 8, DM_TOO_SHORT);
        add_if(given.output() == nullptr && length != 0, DM_NULL_POINTER);
        add_if(given.is_huge() || given.capacity() < length, DM_OUTPUT_TOO_SMALL);
        add_if(given.work() == nullptr && needed != 0, DM_NULL_POINTER);
        add_if(given.work_length() < needed, DM_WORK_TOO_SMALL);
        add_if(overlap(given.samples(), given.sample_bytes(), given.output(), length) ||
                   overlap(given.work(), needed, given.samples(), given.sample_bytes()) ||
                   overlap(given.work(), needed, given.output(), length),
               DM_BUFFERS_OVERLAP);
    }

    bool none() const { return statuses_.empty(); }

    // Empty, or why `status` is wrong.
    std::string wrong(dm_status status) const {
        if (status == DM_OK ? none() : std::find(statuses_.begin(), statuses_.end(), status) != statuses_.end()) {
            return "";
        }
        std::string given;
        for (const dm_status fault : statuses_) {
            given += std::string(given.empty() ? "" : ", ") + dm_status_text(fault);
        }
        return std::string("returned \"") + dm_status_text(status) + "\" where it was given " +
               (given.empty() ? "no fault" : given);
    }

private:
    std::vector<dm_status> statuses_;
};

// Copies of the bytes a call may not touch, and of those it writes only when
// it is done.
class Watch {
public:
    Watch(const std::vector<Span>& kept, const std::vector<Span>& written)
        : kept_(copy(kept)), written_(copy(written)) {}

    // Empty, or what the call changed that it must not have.
    std::string changed(dm_status status) const {
        if (changed(kept_)) {
            return "changed bytes outside its output";
        }
        if (status != DM_OK && changed(written_)) {
            return std::string("refused (\"") + dm_status_text(status) + "\") and yet wrote";
        }
        return "";
    }

private:
    struct Copy {
        Span span;
        Bytes bytes;
    };

    static std::vector<Copy> copy(const std::vector<Span>& spans) {
        std::vector<Copy> copies;
        for (const Span& span : spans) {
            const auto* start = static_cast<const std::uint8_t*>(span.start);
            copies.push_back({span, start == nullptr ? Bytes() : Bytes(start, start + span.length)});
        }
        return copies;
    }

    static bool changed(const std::vector<Copy>& copies) {
        return std::any_of(copies.begin(), copies.end(), [](const Copy& copy) {
            return copy.span.start != nullptr && copy.span.length != 0 &&
                   std::memcmp(copy.span.start, copy.bytes.data(), copy.span.length) != 0;
        });
    }

    std::vector<Copy> kept_;
    std::vector<Copy> written_;
};

// Every digit of a float or a double.
std::string decimal(double value) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

bool same(const dm_recording_quality& a, const dm_recording_quality& b) {
    return a.compared == b.compared && a.signal_energy == b.signal_energy && a.error_energy == b.error_energy &&
           a.overloaded == b.overloaded && a.largest_gap == b.largest_gap && a.snr_db == b.snr_db;
}

std::string text_of(const dm_recording_quality& quality) {
    return "compared " + std::to_string(quality.compared) + ", signal " + std::to_string(quality.signal_energy) +
           ", error " + std::to_string(quality.error_energy) + ", overloaded " + std::to_string(quality.overloaded) +
           ", largest gap " + decimal(quality.largest_gap) + ", SNR " + decimal(quality.snr_db);
}

template <class Result>
Result patterned() {
    std::uint8_t pattern[sizeof(Result)];
    std::fill(std::begin(pattern), std::end(pattern), 0xA7);
    Result result;
    std::memcpy(&result, pattern, sizeof result);
    return result;
}

// Runs each call on one recording with one fault, and checks what it returns
// and what it writes.
class Calls {
public:
    Calls(const PlacedBytes& input, std::vector<float>& samples, int gain, Fault fault, std::uint8_t amount)
        : input_(input),
          samples_(samples),
          gain_(gain),
          fault_(fault),
          amount_(amount),
          finite_(std::all_of(samples.begin(), samples.end(), [](float sample) { return std::isfinite(sample); })) {}

    std::optional<Bytes> prepare() const {
        const Arguments given(samples_, fault_, amount_, samples_.size(), 0);
        Faults faults;
        faults.add_recording(given, gain_, finite_);
        faults.add_if(given.output() == nullptr && given.count() != 0, DM_NULL_POINTER);
        faults.add_if(given.is_huge() || given.capacity() < given.count(), DM_OUTPUT_TOO_SMALL);
        faults.add_if(overlap(given.samples(), given.sample_bytes(), given.output(), given.count()),
                      DM_BUFFERS_OVERLAP);
        const Watch watch({{samples_.data(), samples_.size() * sizeof(float)}, given.past(samples_.size())},
                          {given.written(samples_.size())});
        const dm_status status = dm_prepare(given.samples(), given.count(), gain_,
                                            reinterpret_cast<std::int8_t*>(given.output()), given.capacity());
        check("dm_prepare", faults, watch, status);
        return done(status, given.output(), samples_.size());
    }

    std::optional<Bytes> encode(dm_method method, int gain, dm_recording_quality* quality) const {
        const std::size_t length = dm_packed_length(samples_.size());
        const Arguments given(samples_, fault_, amount_, length, dm_encode_work_length(samples_.size(), method));
        Faults faults;
        faults.add_if(!is_method(method), DM_BAD_METHOD);
        faults.add_recording(given, gain, finite_);
        faults.add_encoding(given, dm_encode_work_length(given.count(), method));
        dm_recording_quality reported = patterned<dm_recording_quality>();
        const Watch watch({{samples_.data(), samples_.size() * sizeof(float)}, given.past(length)},
                          {given.written(length), {given.work(), given.work_length()}, {&reported, sizeof reported}});
        const dm_status status =
            dm_encode_recording(given.samples(), given.count(), gain, method, given.output(), given.capacity(),
                                given.work(), given.work_length(), given.has_result() ? &reported : nullptr);
        check("dm_encode_recording", faults, watch, status);
        if (quality != nullptr && status == DM_OK) {
            *quality = reported;
        }
        return done(status, given.output(), length);
    }

    std::optional<dm_recording_quality> measure(const Bytes& stream) const {
        // A stream of the wrong length where the output is short.
        const Arguments given(samples_, fault_, amount_, stream.size(), 0);
        const Bytes* const measured = given.output() == nullptr ? nullptr : &stream;
        const std::size_t length = std::min(given.capacity(), stream.size());
        Faults faults;
        faults.add_recording(given, gain_, finite_);
        faults.add_if(!given.has_result(), DM_NULL_POINTER);
        faults.add_if(given.count() < 8, DM_TOO_SHORT);
        faults.add_if(given.is_huge() || length != dm_packed_length(given.count()), DM_LENGTHS_MISMATCH);
        faults.add_if(measured == nullptr && length != 0, DM_NULL_POINTER);
        dm_recording_quality quality = patterned<dm_recording_quality>();
        const Watch watch({{samples_.data(), samples_.size() * sizeof(float)}, {stream.data(), stream.size()}},
                          {{&quality, sizeof quality}});
        const dm_status status =
            dm_measure_recording(given.samples(), given.count(), gain_, measured == nullptr ? nullptr : stream.data(),
                                 length, given.has_result() ? &quality : nullptr);
        check("dm_measure_recording", faults, watch, status);
        return status == DM_OK ? std::optional<dm_recording_quality>(quality) : std::nullopt;
    }

    std::optional<Bytes> search(dm_method method, dm_search_result* result) const {
        const std::size_t length = dm_packed_length(samples_.size());
        const Arguments given(samples_, fault_, amount_, length, dm_search_work_length(samples_.size(), method));
        Faults faults;
        faults.add_if(!is_method(method), DM_BAD_METHOD);
        faults.add_if(!given.has_result(), DM_NULL_POINTER);
        faults.add_recording(given, DM_NO_GAIN, finite_);
        faults.add_encoding(given, dm_search_work_length(given.count(), method));
        dm_search_result found = patterned<dm_search_result>();
        const Watch watch({{samples_.data(), samples_.size() * sizeof(float)}, given.past(length)},
                          {given.written(length), {given.work(), given.work_length()}, {&found, sizeof found}});
        const dm_status status = dm_search(given.samples(), given.count(), method, given.output(), given.capacity(),
                                           given.work(), given.work_length(), given.has_result() ? &found : nullptr);
        check("dm_search", faults, watch, status);
        if (result != nullptr && status == DM_OK) {
            *result = found;
        }
        return done(status, given.output(), length);
    }

private:
    void check(const char* call, const Faults& faults, const Watch& watch, dm_status status) const {
        const std::string wrong = faults.wrong(status);
        if (!wrong.empty()) {
            fuzz::fail(call, input_, wrong);
        }
        const std::string changed = watch.changed(status);
        if (!changed.empty()) {
            fuzz::fail(call, input_, changed);
        }
    }

    static std::optional<Bytes> done(dm_status status, const std::uint8_t* output, std::size_t length) {
        if (status != DM_OK) {
            return std::nullopt;
        }
        return output == nullptr ? Bytes() : Bytes(output, output + length);
    }

    const PlacedBytes& input_;
    std::vector<float>& samples_;
    int gain_;
    Fault fault_;
    std::uint8_t amount_;
    bool finite_;
};

// Each prepared sample is its level rounded half up and clipped: with no
// gain exactly, at a gain within one unit, so that a recording's peak is at
// the gain's level whatever its size.
void check_levels(const PlacedBytes& input, const std::vector<float>& samples, int gain, const Bytes& prepared) {
    float peak = 0;
    for (const float sample : samples) {
        peak = std::max(peak, std::fabs(sample));
    }
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const double sample = samples[k];
        double level = sample * 128.0;
        if (gain != DM_NO_GAIN && peak != 0) {
            level = sample / peak * 128.0 * std::pow(10.0, gain / 80.0);
        }
        const double expected = std::clamp(std::floor(level + 0.5), -128.0, 127.0);
        const int got = static_cast<std::int8_t>(prepared[k]);
        if (std::fabs(got - expected) > (gain == DM_NO_GAIN ? 0 : 1)) {
            fuzz::fail("dm_prepare", input,
                       "sample " + std::to_string(k) + " (" + decimal(sample) + ", peak " + decimal(peak) +
                           ") prepared as " + std::to_string(got) + ", its level is " + decimal(level));
        }
    }
}

// Encodes by every method at the gain, and checks each stream against its
// measure and, where the samples prepare, against the prepared samples.
void check_methods(const PlacedBytes& input, const Calls& calls, std::size_t sample_count, int gain,
                   const std::optional<Bytes>& prepared) {
    std::optional<dm_recording_quality> qualities[3];
    for (const dm_method method : {DM_METHOD_PACK, DM_METHOD_SAMPLES, DM_METHOD_RECORDING}) {
        dm_recording_quality reported{};
        const std::optional<Bytes> stream = calls.encode(method, gain, &reported);
        const std::optional<dm_recording_quality> measured =
            calls.measure(stream.value_or(Bytes(dm_packed_length(sample_count))));
        if (!stream) {
            continue;
        }
        qualities[method] = reported;
        if (!measured || !same(*measured, reported)) {
            fuzz::fail("dm_measure_recording", input,
                       "measured " + (measured ? text_of(*measured) : std::string("nothing")) + " of method " +
                           std::to_string(method) + "'s stream, which reported " + text_of(reported));
        }
        if (!prepared || method == DM_METHOD_RECORDING) {
            continue;
        }
        const auto* levels = reinterpret_cast<const std::int8_t*>(prepared->data());
        Bytes expected(stream->size());
        std::vector<std::uint8_t> work(dm_best_work_length(sample_count));
        const dm_status status =
            method == DM_METHOD_PACK
                ? dm_pack(levels, sample_count, expected.data(), expected.size())
                : dm_best(levels, sample_count, expected.data(), expected.size(), work.data(), work.size());
        if (status != DM_OK) {
            fuzz::fail(method == DM_METHOD_PACK ? "dm_pack" : "dm_best", input, "refused the prepared samples");
        }
        fuzz::expect_same(method == DM_METHOD_PACK ? "DM_METHOD_PACK against dm_pack of dm_prepare"
                                                   : "DM_METHOD_SAMPLES against dm_best of dm_prepare",
                          input, *stream, expected);
    }
    const auto& best = qualities[DM_METHOD_SAMPLES];
    const auto& own = qualities[DM_METHOD_RECORDING];
    if (best && own && own->error_energy > best->error_energy) {
        fuzz::fail(
            "DM_METHOD_RECORDING", input,
            "error " + std::to_string(own->error_energy) + " above DMBEST's " + std::to_string(best->error_energy));
    }
}

// The work areas as the header gives them: DMBEST's for the least-squares
// methods from 8 samples on, none for DMPACK's rule, and room for a second
// stream in a search's.
void check_work_lengths(const PlacedBytes& input, std::size_t sample_count) {
    for (const dm_method method : {DM_METHOD_PACK, DM_METHOD_SAMPLES, DM_METHOD_RECORDING}) {
        const std::size_t encoding = dm_encode_work_length(sample_count, method);
        const std::size_t expected =
            method == DM_METHOD_PACK || sample_count < 8 ? 0 : dm_best_work_length(sample_count);
        const std::size_t searching = dm_search_work_length(sample_count, method);
        if (encoding != expected || searching < encoding + dm_packed_length(sample_count)) {
            fuzz::fail("work lengths", input,
                       "method " + std::to_string(method) + ": " + std::to_string(encoding) + " to encode, " +
                           std::to_string(searching) + " to search, " + std::to_string(expected) + " of DMBEST's");
        }
    }
}

// The search tries no gain first and gains only, keeps the best it tried,
// and writes the stream of that gain. Returns its result, if it was done.
std::optional<dm_search_result> check_search(const PlacedBytes& input, const Calls& calls, dm_method method) {
    dm_search_result result{};
    const std::optional<Bytes> stream = calls.search(method, &result);
    if (!stream) {
        return std::nullopt;
    }
    if (result.tries < 1 || result.tries > DM_SEARCH_MOST_TRIES || result.tried_gains[0] != DM_NO_GAIN) {
        fuzz::fail("dm_search", input,
                   std::to_string(result.tries) + " tries, the first at gain " + std::to_string(result.tried_gains[0]));
    }
    bool found_tried = false;
    for (unsigned k = 0; k < result.tries; ++k) {
        // Of equal ratios, the logarithms may differ in the last place.
        if (!is_gain(result.tried_gains[k]) || result.tried_snr_db[k] > result.quality.snr_db + 1e-9) {
            fuzz::fail("dm_search", input,
                       "tried gain " + std::to_string(result.tried_gains[k]) + " at SNR " +
                           decimal(result.tried_snr_db[k]) + " and chose gain " + std::to_string(result.gain) + " at " +
                           decimal(result.quality.snr_db));
        }
        found_tried =
            found_tried || (result.tried_gains[k] == result.gain && result.tried_snr_db[k] == result.quality.snr_db);
    }
    if (!found_tried) {
        fuzz::fail("dm_search", input, "chose gain " + std::to_string(result.gain) + ", which it did not try");
    }
    dm_recording_quality quality{};
    const std::optional<Bytes> encoded = calls.encode(method, result.gain, &quality);
    if (!encoded) {
        fuzz::fail("dm_encode_recording", input, "refused the gain that the search found");
    }
    fuzz::expect_same("dm_encode_recording at the gain that dm_search found", input, *encoded, *stream);
    if (!same(quality, result.quality)) {
        fuzz::fail("dm_search", input,
                   "reported " + text_of(result.quality) + " of a stream that encodes with " + text_of(quality));
    }
    return result;
}

bool same(const dm_search_result& a, const dm_search_result& b) {
    return a.gain == b.gain && same(a.quality, b.quality) && a.tries == b.tries &&
           std::equal(a.tried_gains, a.tried_gains + a.tries, b.tried_gains) &&
           std::equal(a.tried_snr_db, a.tried_snr_db + a.tries, b.tried_snr_db);
}

// A quality made up of the fuzzer's bytes, as a caller's faulty measure might
// give it back: any counts, any SNR (not a number, infinite).
dm_recording_quality made_up_quality(const std::vector<float>& samples, unsigned tried) {
    dm_recording_quality quality{};
    const float value = samples.empty() ? 0.0F : samples[tried % samples.size()];
    quality.compared = tried;
    quality.signal_energy = static_cast<std::uint64_t>(tried) << 40;
    quality.error_energy = tried % 3;
    quality.snr_db = tried % 5 == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(value) * 1e3;
    return quality;
}

// The search in rounds, at a width and in an order of giving back that the
// input chooses. Given the qualities that dm_encode_recording measures, it
// finds exactly what dm_search found; given made-up ones, it still ends
// within DM_SEARCH_MOST_TRIES encodes, keeping one of the gains it handed out.
void check_rounds(const PlacedBytes& input, const Calls& calls, dm_method method, const std::vector<float>& samples,
                  const std::optional<dm_search_result>& searched, std::uint8_t amount) {
    const bool honest = searched.has_value();
    const unsigned width = 1U + amount % 16U;
    std::vector<std::uint8_t> state(dm_search_state_length());
    if (dm_search_begin(state.data(), state.size()) != DM_OK) {
        fuzz::fail("dm_search_begin", input, "refused a state of its own length");
    }
    std::vector<int> gains(width);
    std::vector<int> handed;
    unsigned rounds = 0;
    for (unsigned count = 0;; ++rounds) {
        if (dm_search_round(state.data(), state.size(), gains.data(), width, &count) != DM_OK || count > width) {
            fuzz::fail("dm_search_round", input, "refused a round, or handed out more gains than asked for");
        }
        if (count == 0) {
            break;
        }
        if (rounds > DM_SEARCH_MOST_TRIES) {
            fuzz::fail("dm_search_round", input,
                       "is still handing out gains after " + std::to_string(rounds) + " rounds");
        }
        handed.insert(handed.end(), gains.begin(), gains.begin() + count);
        // Reversed, or turned by the input, so that any order comes round.
        if (amount & 0x80U) {
            std::reverse(gains.begin(), gains.begin() + count);
        } else {
            std::rotate(gains.begin(), gains.begin() + (amount / 16U) % count, gains.begin() + count);
        }
        for (unsigned k = 0; k < count; ++k) {
            dm_recording_quality quality = made_up_quality(samples, static_cast<unsigned>(handed.size()) + k);
            if (honest && !calls.encode(method, gains[k], &quality)) {
                fuzz::fail("dm_encode_recording", input, "refused a gain that the round handed out");
            }
            if (dm_search_give(state.data(), state.size(), gains[k], &quality) != DM_OK) {
                fuzz::fail("dm_search_give", input, "refused gain " + std::to_string(gains[k]) + " of its round");
            }
        }
    }
    dm_search_result found{};
    if (dm_search_found(state.data(), state.size(), &found) != DM_OK) {
        fuzz::fail("dm_search_found", input, "refused a search that is done");
    }
    if (honest && !same(found, *searched)) {
        fuzz::fail("dm_search_found", input,
                   "at width " + std::to_string(width) + " found gain " + std::to_string(found.gain) + " after " +
                       std::to_string(found.tries) + " tries; dm_search found gain " + std::to_string(searched->gain) +
                       " after " + std::to_string(searched->tries));
    }
    if (found.tries < 1 || found.tries > DM_SEARCH_MOST_TRIES ||
        std::find(handed.begin(), handed.end(), found.gain) == handed.end()) {
        fuzz::fail("dm_search_found", input,
                   std::to_string(found.tries) + " tries, keeping gain " + std::to_string(found.gain) +
                       ", of the gains handed out");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PlacedBytes input(data, size, 0);
    Header header{};
    const std::size_t skipped = std::min(size, header_length);
    if (skipped > 0) {
        std::memcpy(&header, data, skipped);
    }
    std::vector<float> samples = samples_of(header, data + skipped, size - skipped);
    const int gain = gain_of(header.gain);
    const dm_method method = method_of(header.method);

    const Fault fault = fault_of(header.fault);
    if (fault != Fault::none) {
        const Calls faulty(input, samples, gain, fault, header.amount);
        (void)faulty.prepare();
        (void)faulty.encode(method, gain, nullptr);
        (void)faulty.measure(Bytes(dm_packed_length(samples.size()), 0x69));
        (void)faulty.search(method, nullptr);
    }

    const Calls calls(input, samples, gain, Fault::none, header.amount);
    const std::optional<Bytes> prepared = calls.prepare();
    if (prepared) {
        check_levels(input, samples, gain, *prepared);
    }
    check_work_lengths(input, samples.size());
    check_methods(input, calls, samples.size(), gain, prepared);
    if (!is_method(method)) {
        (void)calls.encode(method, gain, nullptr);
    }
    if (is_method(method)) {
        check_rounds(input, calls, method, samples, check_search(input, calls, method), header.amount);
    } else {
        (void)check_search(input, calls, method);
    }
    return 0;
}
