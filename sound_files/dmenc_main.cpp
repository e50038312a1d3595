// dmenc: sound files to delta streams, at the gain that follows each
// recording best (see man/dmenc.1).
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "dmcodec.h"
#include "paths.h"
#include "sound_io.h"

namespace {

using dm::sound::Failure;
using dm::sound::UsageError;

// The header counts gains in quarters of a dB.
constexpr int gain_steps_per_db = 4;

// Prints with a fixed number of decimals, then drops the zeros that say nothing: with 2 decimals,
// 2.5 goes from "2.50" to "2.5" and 3 from "3.00" to "3".
std::string trimmed(double value, int decimals) {
    std::string text(32, '\0');
    // snprintf returns the length without the closing null, so the resize cuts the buffer to the
    // text, which has to fit in 31 characters.
    text.resize(static_cast<std::size_t>(std::snprintf(text.data(), text.size(), "%.*f", decimals, value)));
    // Only text with a point is trimmed. Otherwise 100 with no decimals would shrink to "1".
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    // A small negative value rounds to "-0.00", which is trimmed to "-0". The sign is dropped
    // here.
    return text == "-0" ? "0" : text;
}

// Takes quarters of a dB: -6 gives "-1.5".
std::string decibels_of(int gain) { return trimmed(static_cast<double>(gain) / gain_steps_per_db, 2); }

// The gains that --gain takes, as its help and its refusal say them.
std::string gain_grid() {
    return decibels_of(DM_LOWEST_GAIN) + " to 0 in steps of " + trimmed(1.0 / gain_steps_per_db, 2);
}

// The encoders by the words of --encoder, in the order that its help and its
// refusal list them.
struct Encoder {
    const char* word;
    dm_method method;
};
constexpr Encoder encoders[] = {
    {"pack", DM_METHOD_PACK},
    {"samples", DM_METHOD_SAMPLES},
    {"recording", DM_METHOD_RECORDING},
};
// dmenc 1.2.0's word for the recording encoder, which scripts may still
// give; the manual page tells of it, the help does not.
constexpr Encoder old_encoder = {"best", DM_METHOD_RECORDING};

// The words of the encoders, between each two `between`, and `last` before
// the last one.
std::string encoder_words(const std::string& between, const std::string& last) {
    // With ", " and " or " the table gives "pack, samples or recording"; with "|" twice,
    // "pack|samples|recording".
    std::string words = encoders[0].word;
    for (std::size_t k = 1; k < std::size(encoders); ++k) {
        words += (k + 1 == std::size(encoders) ? last : between) + encoders[k].word;
    }
    return words;
}

// The match is exact, case included. The old word is tried only after the table, and the refusal
// does not list it.
dm_method method_of(const std::string& word) {
    for (const Encoder& encoder : encoders) {
        if (word == encoder.word) {
            return encoder.method;
        }
    }
    if (word == old_encoder.word) {
        return old_encoder.method;
    }
    throw UsageError("the encoder must be " + encoder_words(", ", " or ") + ", not " + dm::sound::quoted(word));
}

std::string help() {
    // Built at run time, because the encoder words and the gain range come from the same table and
    // constants that the parsing uses, so help and refusals agree.
    return R"(Converts each sound FILE (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, ...) to a
1-bit delta stream at HZ samples a second, written beside it as NAME.dm.
Prints one line a file on standard error. '-' is standard input or output.

  -o, --output=FILE      the stream of the one input to FILE
      --encoder=)" +
           encoder_words("|", "|") + R"(
                         pack: DMPACK's rule on the 8-bit samples; samples:
                         least squares on them, DMBEST's; recording (the
                         default): least squares against the recording itself
      --gain=auto|none|DB  the peak of the recording at the rate, in dB from
                         )" +
           gain_grid() + R"(; auto (the default)
                         finds the gain whose stream follows it best
      --channel=N        the channel N (from 1) alone, instead of the mean of
                         the channels
      --samples=FILE     also the 8-bit sample file that DMPACK takes
      --preview=FILE     also the staircase at the rate, as dmdec writes it
                         (WAV, or the format of FILE's extension)
)";
}

// libsndfile's most.
constexpr long most_channels = 1024;

// How far below its channels a mix may fall before they are said to cancel.
constexpr double cancelling_db = 20;

// What the handlers in main fill in and encode reads. Channel 0 means the mean of the channels, an
// empty name means that output is not wanted, and `gain` counts only when `search` is false.
struct EncoderOptions {
    dm_method method = DM_METHOD_RECORDING;
    int channel = 0;
    bool search = true;
    int gain = DM_NO_GAIN;
    std::string samples;
    std::string preview;
};

// Quarters of a dB, from 0 down to DM_LOWEST_GAIN.
int gain_of(const std::string& text) {
    char* end = nullptr;
    // Empty text skips strtod, which leaves `end` null and is refused below. Otherwise `end`
    // points at the first character not read, so "-3dB" is refused for its tail.
    const double decibels = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    const double quarters = decibels * gain_steps_per_db;
    // The range test is written as a negation so that NaN, for which every comparison is false, is
    // refused too. The floor test keeps to the grid: -1.5 dB is -6 quarters and passes, -1.3 dB is
    // -5.2 and does not.
    if (end == nullptr || *end != '\0' || !(quarters >= DM_LOWEST_GAIN && quarters <= 0) ||
        quarters != std::floor(quarters)) {
        throw UsageError("the gain must be auto, none or a peak in dB from " + gain_grid() + ", not " +
                         dm::sound::quoted(text));
    }
    return static_cast<int>(quarters);
}

// An empty name would be taken for an option that was not given, and its output silently left out,
// so it is refused here.
std::string file_name(const std::string& value) {
    if (value.empty()) {
        throw UsageError("an empty file name is no output");
    }
    return value;
}

std::string gain_text(int gain) { return gain == DM_NO_GAIN ? "none" : decibels_of(gain) + " dB"; }

std::string snr_text(double snr) {
    if (std::isinf(snr)) {
        return snr > 0 ? "inf" : "-inf";
    }
    return trimmed(snr, 2) + " dB";
}

// Turns a codec status into an exception, so a failed call ends the conversion before any output
// is committed.
void check_status(dm_status status) {
    if (status != DM_OK) {
        throw Failure(dm_status_text(status));
    }
}

std::string stream_name(const std::string& input) { return dm::sound::with_extension(input, ".dm"); }

// The gain search, each round as wide as the run has threads free for it:
// its tries at once, the one needed on this thread. Writes the stream found.
dm_search_result search(const std::vector<float>& samples, dm_method method, std::vector<std::uint8_t>& stream,
                        dm::sound::Helpers& helpers, std::atomic<double>& progress) {
    // The search keeps its state between rounds in this buffer, whose size the codec sets. Each
    // dm_search call below is handed the same one.
    std::vector<std::uint8_t> state(dm_search_state_length());
    check_status(dm_search_begin(state.data(), state.size()));
    dm_search_result result{};
    std::vector<int> gains(DM_SEARCH_MOST_TRIES);
    for (;;) {
        unsigned count = 0;
        std::vector<std::vector<std::uint8_t>> streams;
        std::vector<dm_recording_quality> qualities;
        std::vector<dm_status> statuses;
        // The lambda learns the width of this round, asks the codec for up to that many gains and
        // returns one task for each. `count` is how many gains it really got.
        helpers.run(gains.size(), [&](std::size_t width) {
            check_status(
                dm_search_round(state.data(), state.size(), gains.data(), static_cast<unsigned>(width), &count));
            // Sized before any task is made: the tasks refer to elements of these vectors, which
            // must not move while they run.
            streams.resize(count);
            qualities.resize(count);
            statuses.resize(count, DM_OK);
            dm::sound::Helpers::Tasks tasks;
            for (unsigned k = 0; k < count; ++k) {
                // `k` is captured by value, as the loop goes on changing it. Each task writes only
                // the elements at its own `k` and has a work buffer of its own, so the tasks need
                // no lock. A failure is kept as a status and checked after the round.
                tasks.emplace_back([&, k] {
                    streams[k].resize(stream.size());
                    std::vector<std::uint8_t> work(dm_encode_work_length(samples.size(), method));
                    statuses[k] =
                        dm_encode_recording(samples.data(), samples.size(), gains[k], method, streams[k].data(),
                                            streams[k].size(), work.data(), work.size(), &qualities[k]);
                });
            }
            return tasks;
        });
        // No gain left to try ends the search. `stream` already holds the encoding that belongs to
        // `result`.
        if (count == 0) {
            return result;
        }
        // Results are given back in the order of the gains, not the order in which the tasks
        // ended, so thread timing does not change what the search sees.
        for (unsigned k = 0; k < count; ++k) {
            check_status(statuses[k]);
            check_status(dm_search_give(state.data(), state.size(), gains[k], &qualities[k]));
        }
        check_status(dm_search_found(state.data(), state.size(), &result));
        // If the best gain so far comes from an earlier round, nothing matches and `stream` keeps
        // that round's bytes. The swap avoids a copy.
        for (unsigned k = 0; k < count; ++k) {
            if (gains[k] == result.gain) {
                stream.swap(streams[k]);
            }
        }
        // Reading took the bar to 0.5; the search's encodes take it to 0.9.
        progress = 0.5 + 0.4 * result.tries / DM_SEARCH_MOST_TRIES;
    }
}

// Reads the recording, collects warnings, encodes with or without the gain search, then writes all
// outputs and commits them together. The text returned describes the result.
std::string encode(const EncoderOptions& options, const dm::sound::Job& job, const dm::sound::CommonOptions& common,
                   dm::sound::JobReport& report, dm::sound::Helpers& helpers) {
    dm::sound::Recording recording;
    {
        // The inner block ends the input's life once the samples are read, before any output is
        // opened.
        const dm::sound::Input input(job.input, true);
        recording = dm::sound::read_recording(input, {common.rate, options.channel}, report.progress);
    }
    // A recording cut short is still converted, so this is a warning and not a Failure.
    if (recording.missing_frames > 0) {
        report.warnings.push_back("cut short: " + std::to_string(recording.missing_frames) +
                                  " frames of what its header says are missing, converted as far as it goes" +
                                  (recording.stop_reason.empty() ? "" : " (" + recording.stop_reason + ")"));
    }
    // Energies are compared, so 20 dB is a factor of 10^(-20/10) = 0.01: the warning comes when
    // the mix holds less than a hundredth of the channels' energy. A recording with no energy at
    // all is not said to cancel.
    if (recording.channel_energy > 0 &&
        recording.mix_energy < recording.channel_energy * std::pow(10.0, -cancelling_db / 10)) {
        // A mix of zero energy would divide by zero. Infinity takes its place and is worded as
        // silence below; a ratio of 1000 gives "30 dB".
        const double below =
            recording.mix_energy > 0 ? 10 * std::log10(recording.channel_energy / recording.mix_energy) : INFINITY;
        report.warnings.push_back("its " + std::to_string(recording.channels) + " channels cancel: their mean is " +
                                  (std::isinf(below) ? std::string("silence") : trimmed(below, 1) + " dB below them") +
                                  " (--channel=N takes one alone)");
    }
    const std::vector<float>& samples = recording.samples;
    const std::size_t count = samples.size();
    // Has its full size before the search, which sizes the buffer of each try by it.
    std::vector<std::uint8_t> stream(dm_packed_length(count));
    int gain = options.gain;
    dm_recording_quality quality{};
    if (options.search) {
        const dm_search_result result = search(samples, options.method, stream, helpers, report.progress);
        // The gain found replaces the option's value, as the sample file and the report below need
        // the one really used.
        gain = result.gain;
        quality = result.quality;
    } else {
        std::vector<std::uint8_t> work(dm_encode_work_length(count, options.method));
        check_status(dm_encode_recording(samples.data(), count, gain, options.method, stream.data(), stream.size(),
                                         work.data(), work.size(), &quality));
    }
    report.progress = 0.9;

    // Follows the order of job.outputs, which must be the stream, then the sample file, then the
    // preview, with those not asked for left out.
    std::vector<std::unique_ptr<dm::sound::Destination>> files;
    for (const std::string& output : job.outputs) {
        files.push_back(std::make_unique<dm::sound::Destination>(output, common.force));
    }
    files[0]->open();
    files[0]->write(stream.data(), stream.size());
    // The index of the next extra output. The preview is at 2 when a sample file is written and at
    // 1 when not.
    std::size_t next = 1;
    if (!options.samples.empty()) {
        std::vector<std::int8_t> prepared(count);
        // Prepared at the gain the stream was encoded with, so the two files belong together.
        check_status(dm_prepare(samples.data(), count, gain, prepared.data(), prepared.size()));
        dm::sound::Destination& file = *files[next++];
        file.open();
        file.write(prepared.data(), prepared.size());
    }
    if (!options.preview.empty()) {
        dm::sound::StaircaseWriter preview(files[next]->open(), options.preview, common.rate,
                                           dm::sound::staircase_format(options.preview, common.rate), stream.size());
        // The preview is made from the finished stream in memory, so it shows what was encoded and
        // not the recording.
        preview.write(stream.data(), stream.size());
        preview.finish();
    }
    // Put in place only when every output is whole.
    for (const std::unique_ptr<dm::sound::Destination>& file : files) {
        file->commit();
    }
    // Overload is a share of the samples compared: 3 of 200 shows as "1.5 %".
    return std::to_string(common.rate) + " Hz, " + std::to_string(count) + " samples, gain " + gain_text(gain) +
           ", SNR " + snr_text(quality.snr_db) + ", overload " +
           trimmed(100.0 * static_cast<double>(quality.overloaded) / static_cast<double>(quality.compared), 2) +
           " %, largest gap " + trimmed(quality.largest_gap, 4);
}

}  // namespace

int main(int argc, char** argv) {
    EncoderOptions options;
    dm::sound::CommonOptions common;
    // Kept in a variable of its own because `program` holds only a pointer into it, which must
    // stay valid through the run.
    const std::string help_text = help();
    dm::sound::Program program{
        .name = "dmenc",
        .help = help_text.c_str(),
        .options =
            {
                {'\0', "encoder", true, [&](const std::string& value) { options.method = method_of(value); }},
                {'\0', "gain", true,
                 [&](const std::string& value) {
                     // "auto" searches; "none" and a number both turn the search off. Both fields
                     // are set each time, so neither keeps a value from before.
                     options.search = value == "auto";
                     options.gain = options.search || value == "none" ? DM_NO_GAIN : gain_of(value);
                 }},
                {'\0', "channel", true,
                 [&](const std::string& value) {
                     // The lower limit of 1 keeps 0 free to mean the mean of the channels.
                     options.channel =
                         static_cast<int>(dm::sound::whole_number(value, "the channel", 1, most_channels));
                 }},
                {'\0', "samples", true, [&](const std::string& value) { options.samples = file_name(value); }},
                {'\0', "preview", true, [&](const std::string& value) { options.preview = file_name(value); }},
            },
        .own_output = stream_name,
        .extra_outputs =
            [&] {
                std::vector<std::string> outputs;
                // The sample file comes before the preview, the order in which encode picks its
                // destinations by index.
                for (const std::string* output : {&options.samples, &options.preview}) {
                    if (!output->empty()) {
                        outputs.push_back(*output);
                    }
                }
                return outputs;
            },
        .check =
            [&](const dm::sound::CommonOptions& given) {
                // The format itself is dropped here; encode works it out again when it writes the
                // preview.
                if (!options.preview.empty()) {
                    (void)dm::sound::staircase_format(options.preview, given.rate);
                }
            },
        .convert = [&](const dm::sound::Job& job, const dm::sound::CommonOptions& given, dm::sound::JobReport& report,
                       dm::sound::Helpers& helpers) { return encode(options, job, given, report, helpers); },
    };
    return dm::sound::run_program(argc, argv, program, common);
}
