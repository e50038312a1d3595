// dmdec: delta streams to sound files of their staircases (see
// man/dmdec.1).
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "batch.h"
#include "paths.h"
#include "sound_io.h"

namespace {

constexpr const char* help = R"(Converts each 1-bit delta stream FILE to the staircase of levels it
describes, as DMEXPAND does, played at HZ samples a second: an unsigned
8-bit WAV file beside it, NAME.staircase.wav. Prints one line a file on
standard error. '-' is standard input or output.

  -o, --output=FILE      the staircase of the one input to FILE, in the format
                         of its extension (.wav, .flac, .aiff, .mp3, .ogg, ...)
)";

// Never NAME.wav, which is often the recording the stream was made of.
std::string staircase_name(const std::string& input) { return dm::sound::with_extension(input, "") + ".staircase.wav"; }

// Copies the input through one block into the staircase writer, so the whole stream is never held
// here. A failure leaves by exception before the commit at the end. Returns the text of the
// report.
std::string decode(const dm::sound::Job& job, const dm::sound::CommonOptions& common, int format,
                   dm::sound::JobReport& report) {
    const dm::sound::Input input(job.input, false);
    const std::string& output = job.outputs[0];
    dm::sound::Destination file(output, common.force);
    // Stays empty unless the length is above zero. A negative length marks an input of unknown
    // size, which the cap below is for.
    std::optional<std::uint64_t> length;
    if (input.length() > 0) {
        length = static_cast<std::uint64_t>(input.length());
    }
    dm::sound::StaircaseWriter staircase(file.open(), output, common.rate, format, length);
    std::array<std::uint8_t, 1 << 16> block{};
    std::int64_t read = 0;
    std::size_t count = 0;
    while ((count = std::fread(block.data(), 1, block.size(), input.stream())) > 0) {
        read += static_cast<std::int64_t>(count);
        // Checked before the block is written, so the block that crosses the limit never reaches
        // the staircase. An input of known length has no such cap.
        if (input.length() < 0 && read > dm::sound::most_unsized_bytes) {
            throw dm::sound::Failure("is not a regular file and goes on past " +
                                     std::to_string(dm::sound::most_unsized_bytes) + " bytes (" +
                                     std::to_string(dm::sound::most_unsized_bytes >> 30) +
                                     " GiB), the most of a stream that dmdec takes from a pipe or device");
        }
        staircase.write(block.data(), count);
        // Guards the division, and leaves the progress alone when there is no length to measure it
        // against.
        if (input.length() > 0) {
            report.progress = static_cast<double>(read) / static_cast<double>(input.length());
        }
    }
    // fread gives 0 both at the end and on an error. This comes before the test for emptiness, so
    // that a failure on the first block is not reported as an empty input.
    if (std::ferror(input.stream()) != 0) {
        throw dm::sound::Failure(std::string("cannot be read: ") + std::strerror(errno));
    }
    // Counts the bytes really read, so it also holds for a pipe.
    if (read == 0) {
        throw dm::sound::Failure("is empty");
    }
    // The staircase must be finished before the file is committed.
    const std::uint64_t levels = staircase.finish();
    file.commit();
    return std::to_string(levels) + " levels at " + std::to_string(common.rate) + " Hz to " +
           dm::sound::shown(output, true);
}

}  // namespace

int main(int argc, char** argv) {
    dm::sound::CommonOptions common;
    // One format for every output of a run: -o's, else WAV, which every own
    // output and standard output are.
    int format = 0;
    // The lambdas hold `format` by reference: check sets it and convert reads it, so check has to
    // run first.
    dm::sound::Program program{
        .name = "dmdec",
        .help = help,
        .options = {},
        .own_output = staircase_name,
        .extra_outputs = [] { return std::vector<std::string>{}; },
        .check =
            [&](const dm::sound::CommonOptions& given) {
                // Without -o the name "-" stands in, so the format is chosen as for standard
                // output.
                format = dm::sound::staircase_format(given.output.value_or("-"), given.rate);
            },
        .convert = [&](const dm::sound::Job& job, const dm::sound::CommonOptions& given, dm::sound::JobReport& report,
                       dm::sound::Helpers&) { return decode(job, given, format, report); },
    };
    return dm::sound::run_program(argc, argv, program, common);
}
