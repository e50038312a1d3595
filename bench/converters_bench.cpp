// Throughput of every path of both converters beside the plain loops of the
// reference model, and of the library's calls, whole-buffer and streamed in
// chunks, on the same inputs in the same run, and their ratios; and of every
// path of the least-squares encoder beside the plain dynamic program, on the
// first --best-bytes of the same inputs (the plain program keeps 32 bytes a
// sample); and there too, as a recording of floats whose levels are those
// samples, every path of the encoder against the recording beside DMBEST's
// path, and the gain search with DMPACK's rule and with that encoder, beside
// one encode; and one try of the search with DMPACK's rule and the measuring
// of a stream, on the first --recording-samples of the same inputs as a
// recording (by default a 3-minute song at 44100 Hz).
//
//   converters_bench [--input-bytes=N] [--chunk-bytes=N] [--best-bytes=N] [--recording-samples=N]
//                    [benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "best_encoder.h"
#include "best_paths.h"
#include "delta_decoder.h"
#include "delta_encoder.h"
#include "dmcodec.h"
#include "expand_paths.h"
#include "pack_paths.h"
#include "recording_paths.h"
#include "reference_model.h"
#include "signals.h"
#include "whole_input.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The default is 64 MiB. main sets this before it registers a row, because output lengths are
// fixed at registration while input_of reads it only when a row runs.
std::size_t input_bytes = std::size_t{64} << 20;

// Input bytes per streaming write.
std::size_t chunk_bytes = 4096;

// Input bytes of the least-squares encoder's rows.
std::size_t best_bytes = std::size_t{1} << 20;

// Samples of the rows of one try of the search.
std::size_t recording_samples = std::size_t{180} * 44100;

// Each signal is generated on its first request and then kept, so that the rows of a kind convert
// the same bytes. Earlier references stay valid when a signal is added, since a map does not move
// its elements.
const Bytes& input_of(bench::Signal signal) {
    static std::map<bench::Signal, Bytes> inputs;
    Bytes& input = inputs[signal];
    if (input.empty()) {
        input.resize(input_bytes);
        bench::SignalGenerator(signal, 20261222).fill(input.data(), input.size());
    }
    return input;
}

// Times `convert` on the first input_length bytes of the signal (all of them
// by default).
template <class Converter>
void register_converter(const std::string& name, bench::Signal signal, Converter convert, std::size_t output_length,
                        std::size_t input_length = 0) {
    // The body runs after this function has returned, when main starts the benchmarks, so it
    // copies the signal, the converter and the lengths instead of referring to them. The input is
    // fetched before the timed loop, which keeps its generation out of the measurement.
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        const Bytes& input = input_of(signal);
        // Zero stands for the whole input. Another length must not exceed input_bytes; main sees
        // to that by taking the smaller of best_bytes and input_bytes.
        const std::size_t length = input_length == 0 ? input.size() : input_length;
        // Touched beforehand, so that page faults are not timed.
        Bytes output(output_length, 0);
        for (auto _ : state) {
            convert(input.data(), length, output.data());
            // Nothing reads the output, so these two calls make the compiler treat the buffer as
            // used and memory as changed; otherwise it could drop some of the work being timed.
            benchmark::DoNotOptimize(output.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(length));
    })->Unit(benchmark::kMillisecond);
}

// Prints, after the usual table, how many times faster each path is than the
// plain loop it stands beside, and how much longer each library call takes
// than what it stands for: the whole-buffer call the converter's chosen path,
// the streaming call the whole-buffer call.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> baselines)
        : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_Color : OO_None), baselines_(std::move(baselines)) {}

    // Single runs are filed by full name, a later repetition replacing an earlier one. A median's
    // full name carries a suffix, so it is filed by run name, which matches the runs it sums up.
    // Rows share one time unit, so their ratios need no conversion.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            } else if (run.aggregate_name == "median") {
                medians_[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
    }

    // This comes after the last row has been reported, so rows can be paired whatever order they
    // ran in. A row left out by a filter is not found, and its lines are skipped.
    void Finalize() override {
        // With repetitions, the medians stand for each benchmark.
        for (const auto& [name, time] : medians_) {
            times_[name] = time;
        }
        std::printf("\n%-32s %10s\n", "path", "x plain");
        for (const auto& [name, time] : times_) {
            // Everything before the last slash names the group: pack/audio/dm_pack is held against
            // pack/audio/plain. With 80 ms for the plain loop and 10 ms for the path, the table
            // shows 8.0. Recording rows have no plain partner and do not appear here.
            const std::string group = name.substr(0, name.rfind('/'));
            const auto plain = times_.find(group + "/plain");
            if (plain != times_.end() && plain->first != name && time > 0) {
                std::printf("%-32s %10.1f\n", name.c_str(), plain->second / time);
            }
        }
        std::printf("\n%-32s %-32s %10s\n", "library call", "against", "time ratio");
        for (const auto& [name, baseline] : baselines_) {
            const auto call = times_.find(name);
            const auto against = times_.find(baseline);
            if (call != times_.end() && against != times_.end() && against->second > 0) {
                std::printf("%-32s %-32s %10.3f\n", name.c_str(), baseline.c_str(), call->second / against->second);
            }
        }
        ConsoleReporter::Finalize();
    }

private:
    std::vector<std::pair<std::string, std::string>> baselines_;
    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
};

// Fits the library call to the shape register_converter expects, with room for one stream byte per
// eight samples. A failure aborts, because a call that gave up early would otherwise pass for a
// fast one.
void library_pack(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* stream) {
    if (dm_pack(reinterpret_cast<const std::int8_t*>(samples), sample_count, stream, sample_count / 8) != DM_OK) {
        std::abort();
    }
}

void plain_best(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* stream) {
    if (reference_best(samples, sample_count, stream) == 0) {
        std::abort();
    }
}

// A path of the least-squares encoder with a work area made beforehand.
auto best_with_work(dm::BestFunction path, std::size_t sample_count) {
    // The converter is copied on its way into the benchmark, and the shared pointer lets the
    // copies use one work area. It is sized for sample_count, so the converter must not be called
    // with more samples than that.
    auto work = std::make_shared<Bytes>(dm::best_work_length(sample_count), 0);
    return [path, work](const std::uint8_t* samples, std::size_t count, std::uint8_t* stream) {
        path(samples, count, stream, work->data(), dm::best_limits);
    };
}

void library_best(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* stream) {
    // The buffer outlives the call, so only a call that needs more room than earlier ones pays for
    // allocation and clearing within its timing.
    static Bytes work;
    work.resize(dm_best_work_length(sample_count));
    if (dm_best(reinterpret_cast<const std::int8_t*>(samples), sample_count, stream, sample_count / 8, work.data(),
                work.size()) != DM_OK) {
        std::abort();
    }
}

// The samples as a recording whose levels at no gain they are.
std::vector<float> recording_of(const std::uint8_t* samples, std::size_t sample_count) {
    std::vector<float> recording(sample_count);
    for (std::size_t k = 0; k < sample_count; ++k) {
        // The byte is read as signed before scaling: 0x80 becomes -128 and then -1.0, and 0x7F
        // becomes 127 / 128 = 0.9921875. Dividing by 128 is exact in a float, so multiplying by
        // 128 gives each level back without rounding.
        recording[k] = static_cast<float>(static_cast<std::int8_t>(samples[k])) / 128.0F;
    }
    return recording;
}

auto recording_with_work(dm::RecordingFunction path, std::size_t sample_count) {
    auto work = std::make_shared<Bytes>(dm::best_work_length(sample_count), 0);
    auto recording = std::make_shared<std::vector<float>>();
    return [path, work, recording](const std::uint8_t* samples, std::size_t count, std::uint8_t* stream) {
        // The samples are first seen here, so the first call makes the recording and later ones
        // reuse it. Comparing lengths is enough because main makes a separate converter for each
        // row, and a row keeps to one signal.
        if (recording->size() != count) {
            *recording = recording_of(samples, count);
        }
        path(recording->data(), count, 128.0F, false, stream, work->data(), dm::best_limits);
    };
}

auto library_search(dm_method method, std::size_t sample_count) {
    // The work length depends on the method as well as on the number of samples, so an area made
    // for one method must not be taken for the other.
    auto work = std::make_shared<Bytes>(dm_search_work_length(sample_count, method), 0);
    auto recording = std::make_shared<std::vector<float>>();
    return [method, work, recording](const std::uint8_t* samples, std::size_t count, std::uint8_t* stream) {
        if (recording->size() != count) {
            *recording = recording_of(samples, count);
        }
        dm_search_result result{};
        if (dm_search(recording->data(), count, method, stream, count / 8, work->data(), work->size(), &result) !=
            DM_OK) {
            std::abort();
        }
    };
}

// One try of the search with DMPACK's rule: the stream of the recording at
// no gain, measured; or, with `measure_only`, the measuring of that stream.
auto library_pack_try(bool measure_only) {
    auto recording = std::make_shared<std::vector<float>>();
    return [measure_only, recording](const std::uint8_t* samples, std::size_t count, std::uint8_t* stream) {
        dm_recording_quality quality{};
        const bool first = recording->size() != count;
        if (first) {
            *recording = recording_of(samples, count);
        }
        if (first || !measure_only) {
            if (dm_encode_recording(recording->data(), count, DM_NO_GAIN, DM_METHOD_PACK, stream, count / 8, nullptr, 0,
                                    &quality) != DM_OK) {
                std::abort();
            }
        }
        if (measure_only &&
            dm_measure_recording(recording->data(), count, DM_NO_GAIN, stream, count / 8, &quality) != DM_OK) {
            std::abort();
        }
    };
}

// A path of the recording's on the recording at no gain: to prepared
// samples, DMPACK's rule measured, or the measuring of its stream.
template <class Function>
auto recording_path(Function path) {
    auto recording = std::make_shared<std::vector<float>>();
    auto prepared = std::make_shared<std::vector<std::int8_t>>();
    return [path, recording, prepared](const std::uint8_t* samples, std::size_t count, std::uint8_t* stream) {
        if (recording->size() != count) {
            *recording = recording_of(samples, count);
            prepared->resize(count);
            dm::recording::Quality quality;
            dm::recording::pack_measure_paths().chosen()(recording->data(), count / 8 * 8, 128.0, 0, stream, quality);
        }
        dm::recording::Quality quality;
        if constexpr (std::is_same_v<Function, dm::recording::PrepareFunction>) {
            path(recording->data(), count, 128.0, prepared->data());
        } else if constexpr (std::is_same_v<Function, dm::recording::MeasureFunction>) {
            path(recording->data(), count / 8 * 8, 128.0, stream, 0, quality);
        } else {
            path(recording->data(), count / 8 * 8, 128.0, 0, stream, quality);
        }
        benchmark::DoNotOptimize(quality);
    };
}

template <class Function>
void register_recording_paths(const std::string& row, bench::Signal signal, const dm::PathTable<Function>& paths,
                              std::size_t length) {
    for (const auto& path : paths) {
        register_converter(row + path.name, signal, recording_path(path.function), length / 8, length);
    }
}

void library_expand(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t* levels) {
    if (dm_expand(stream, stream_length, reinterpret_cast<std::int8_t*>(levels), 8 * stream_length + 1) != DM_OK) {
        std::abort();
    }
}

// The streaming calls, fed chunk_bytes of input per write into one buffer.
void streamed_pack(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* stream) {
    dm_encoder encoder;
    dm_encoder_init(&encoder);
    const auto* input = reinterpret_cast<const std::int8_t*>(samples);
    std::size_t room = sample_count / 8;
    // With 10,000 samples and chunks of 4096 the writes take 4096, 4096 and 1808. One encoder
    // serves them all, and the count each reports as written moves the output on and shrinks the
    // room, so the pieces join without gaps.
    for (std::size_t done = 0; done < sample_count; done += chunk_bytes) {
        std::size_t written = 0;
        if (dm_encoder_write(&encoder, input + done, std::min(chunk_bytes, sample_count - done), stream, room,
                             &written) != DM_OK) {
            std::abort();
        }
        stream += written;
        room -= written;
    }
    std::size_t uncoded = 0;
    if (dm_encoder_end(&encoder, &uncoded) != DM_OK) {
        std::abort();
    }
}

void streamed_expand(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t* levels) {
    dm_decoder decoder;
    dm_decoder_init(&decoder);
    auto* output = reinterpret_cast<std::int8_t*>(levels);
    std::size_t room = 8 * stream_length + 1;
    for (std::size_t done = 0; done < stream_length; done += chunk_bytes) {
        std::size_t written = 0;
        if (dm_decoder_write(&decoder, stream + done, std::min(chunk_bytes, stream_length - done), output, room,
                             &written) != DM_OK) {
            std::abort();
        }
        output += written;
        room -= written;
    }
    // Unlike the encoder's, this end call is given the output position and the room still left, so
    // levels can come from it after the last write.
    std::size_t written = 0;
    if (dm_decoder_end(&decoder, output, room, &written) != DM_OK) {
        std::abort();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, std::size_t*> options[] = {{"--input-bytes=", &input_bytes},
                                                            {"--chunk-bytes=", &chunk_bytes},
                                                            {"--best-bytes=", &best_bytes},
                                                            {"--recording-samples=", &recording_samples}};
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        bool taken = false;
        for (const auto& [option, value] : options) {
            if (std::strncmp(argv[i], option, std::strlen(option)) == 0) {
                *value = std::strtoull(argv[i] + std::strlen(option), nullptr, 10);
                taken = true;
            }
        }
        if (!taken) {
            arguments.push_back(argv[i]);
        }
    }
    int remaining = static_cast<int>(arguments.size());
    benchmark::Initialize(&remaining, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(remaining, arguments.data()) || input_bytes == 0 || chunk_bytes == 0 ||
        best_bytes == 0 || recording_samples < 8) {
        return 2;
    }

    std::vector<std::pair<std::string, std::string>> baselines;
    std::string encoder_row = "dm_encoder_";
    encoder_row += std::to_string(chunk_bytes);
    encoder_row += 'B';
    std::string decoder_row = "dm_decoder_";
    decoder_row += std::to_string(chunk_bytes);
    decoder_row += 'B';
    for (const bench::Signal signal : bench::all_signals) {
        const std::string kind = bench::signal_name(signal);
        const std::size_t packed = dm::packed_length(input_bytes);
        const std::size_t expanded = *dm::expanded_length(input_bytes);
        const std::string pack = "pack/" + kind + "/";
        register_converter(pack + "plain", signal, reference_pack, packed);
        for (const auto& path : dm::pack_paths()) {
            register_converter(pack + path.name, signal, dm::whole_input(path.function), packed);
        }
        register_converter(pack + "dm_pack", signal, library_pack, packed);
        register_converter(pack + encoder_row, signal, streamed_pack, packed);
        baselines.insert(baselines.end(), {{pack + "dm_pack", pack + dm::pack_paths().end()[-1].name},
                                           {pack + encoder_row, pack + "dm_pack"}});
        const std::string expand = "expand/" + kind + "/";
        register_converter(expand + "plain", signal, reference_expand, expanded);
        for (const auto& path : dm::expand_paths()) {
            register_converter(expand + path.name, signal, dm::whole_input(path.function), expanded);
        }
        register_converter(expand + "dm_expand", signal, library_expand, expanded);
        register_converter(expand + decoder_row, signal, streamed_expand, expanded);
        baselines.insert(baselines.end(), {{expand + "dm_expand", expand + dm::expand_paths().end()[-1].name},
                                           {expand + decoder_row, expand + "dm_expand"}});
        const std::string best = "best/" + kind + "/";
        const std::size_t best_length = std::min(best_bytes, input_bytes);
        register_converter(best + "plain", signal, plain_best, best_length / 8, best_length);
        for (const auto& path : dm::best_paths()) {
            register_converter(best + path.name, signal, best_with_work(path.function, best_length), best_length / 8,
                               best_length);
        }
        register_converter(best + "dm_best", signal, library_best, best_length / 8, best_length);
        baselines.push_back({best + "dm_best", best + dm::best_paths().end()[-1].name});
        const std::string recording = "recording/" + kind + "/";
        for (const auto& path : dm::best_recording_paths()) {
            register_converter(recording + path.name, signal, recording_with_work(path.function, best_length),
                               best_length / 8, best_length);
        }
        const std::string chosen_recording = recording + dm::best_recording_paths().end()[-1].name;
        baselines.push_back({chosen_recording, best + dm::best_paths().end()[-1].name});
        for (const auto& [name, method] :
             {std::pair{"dm_search_pack", DM_METHOD_PACK}, std::pair{"dm_search_recording", DM_METHOD_RECORDING}}) {
            register_converter(recording + name, signal, library_search(method, best_length), best_length / 8,
                               best_length);
        }
        baselines.push_back({recording + "dm_search_recording", chosen_recording});
        const std::string one_try = "try/" + kind + "/";
        const std::size_t try_length = std::min(recording_samples, input_bytes);
        register_converter(one_try + "dm_encode_recording_pack", signal, library_pack_try(false), try_length / 8,
                           try_length);
        register_converter(one_try + "dm_measure_recording", signal, library_pack_try(true), try_length / 8,
                           try_length);
        register_recording_paths(one_try + "pack_and_measure/", signal, dm::recording::pack_measure_paths(),
                                 try_length);
        register_recording_paths(one_try + "measure/", signal, dm::recording::measure_paths(), try_length);
        register_recording_paths(one_try + "prepare/", signal, dm::recording::prepare_paths(), try_length);
    }
    RatioReporter reporter(std::move(baselines));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
