// Throughput of every path of both converters beside the plain loops of the
// reference model, on the same inputs in the same run, and their ratios.
//
//   converters_bench [--input-bytes=N] [benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "delta_decoder.h"
#include "delta_encoder.h"
#include "expand_paths.h"
#include "pack_paths.h"
#include "reference_model.h"
#include "signals.h"
#include "whole_input.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::size_t input_bytes = std::size_t{64} << 20;

const Bytes& input_of(bench::Signal signal) {
    static std::map<bench::Signal, Bytes> inputs;
    Bytes& input = inputs[signal];
    if (input.empty()) {
        input.resize(input_bytes);
        bench::SignalGenerator(signal, 20261222).fill(input.data(), input.size());
    }
    return input;
}

template <class Converter>
void register_converter(const std::string& name, bench::Signal signal, Converter convert, std::size_t output_length) {
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        const Bytes& input = input_of(signal);
        // Touched beforehand, so that page faults are not timed.
        Bytes output(output_length, 0);
        for (auto _ : state) {
            convert(input.data(), input.size(), output.data());
            benchmark::DoNotOptimize(output.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                static_cast<std::int64_t>(input.size()));
    })->Unit(benchmark::kMillisecond);
}

// Prints, after the usual table, how many times faster each path is than the
// plain loop it stands beside.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override {
        std::printf("\n%-28s %10s\n", "path", "x plain");
        for (const auto& [name, time] : times_) {
            const std::string group = name.substr(0, name.rfind('/'));
            const auto plain = times_.find(group + "/plain");
            if (plain != times_.end() && plain->first != name && time > 0) {
                std::printf("%-28s %10.1f\n", name.c_str(), plain->second / time);
            }
        }
        ConsoleReporter::Finalize();
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    const char* const size_option = "--input-bytes=";
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], size_option, std::strlen(size_option)) == 0) {
            input_bytes = std::strtoull(argv[i] + std::strlen(size_option), nullptr, 10);
        } else {
            arguments.push_back(argv[i]);
        }
    }
    int remaining = static_cast<int>(arguments.size());
    benchmark::Initialize(&remaining, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(remaining, arguments.data()) || input_bytes == 0) {
        return 2;
    }

    for (const bench::Signal signal : bench::all_signals) {
        const std::string kind = bench::signal_name(signal);
        const std::size_t packed = dm::packed_length(input_bytes);
        const std::size_t expanded = *dm::expanded_length(input_bytes);
        register_converter("pack/" + kind + "/plain", signal, reference_pack, packed);
        for (const auto& path : dm::pack_paths()) {
            register_converter("pack/" + kind + "/" + path.name, signal, dm::whole_input(path.function), packed);
        }
        register_converter("expand/" + kind + "/plain", signal, reference_expand, expanded);
        for (const auto& path : dm::expand_paths()) {
            register_converter("expand/" + kind + "/" + path.name, signal, dm::whole_input(path.function), expanded);
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
