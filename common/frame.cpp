#include "frame.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>

#include "system.h"

namespace dm {
namespace {

constexpr int status_success = 0;
constexpr int status_refused = 1;
constexpr int status_close_failed = 255;

constexpr const char* message_input_unopened = "Unable to open input file!";
constexpr const char* message_output_unopened = "Unable to open output file!";
constexpr const char* message_same_file = "Input and output are the same file!";
constexpr const char* message_same_as_standard_output = "Output and standard output are the same file!";
constexpr const char* message_unreadable = "Unable to read input file!";
constexpr const char* message_no_memory = "Not enough memory!";
constexpr const char* message_output_lost = "Unable to write output file!";
constexpr const char* message_arguments_not_utf8 = "Arguments are not valid UTF-8!";

// First read size for an input whose length the system cannot tell.
constexpr std::size_t unmeasured_capacity = std::size_t{1} << 16;

// Messages carry no line break: callers may rely on the exact bytes.
int fail(const char* message, int status) {
    // Whether it reached standard output is asked once, at the end of the run.
    (void)std::fputs(message, stdout);
    return status;
}

struct StreamCloser {
    // Only a run that has already failed closes its streams here; its status is decided.
    void operator()(std::FILE* stream) const { (void)std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

int close_stream(Stream& stream) { return std::fclose(stream.release()); }

// Only a program that prints on success can spoil its output by printing
// into it; DMEXPAND prints nothing then.
struct StandardOutputCheck {
    bool needed;
    bool described;
    sys::FileInfo info;
};

enum class OutputIdentity { Distinct, SameAsInput, SameAsStandardOutput, Unknown };

// Opening the output would empty the input before it is read, and a size
// line printed into the output would overwrite or split the stream. An output
// that cannot be looked at may be either, so it is not opened. A character
// device takes both without harm.
OutputIdentity identify_output(const sys::FileInfo& input, const char* output_path,
                               const StandardOutputCheck& standard_output) {
    sys::FileInfo output{};
    switch (sys::describe_path(output_path, output)) {
        case sys::PathLookup::Found:
            break;
        case sys::PathLookup::Missing:
            // Created afresh, so it is neither.
            return OutputIdentity::Distinct;
        case sys::PathLookup::Failed:
            return OutputIdentity::Unknown;
    }
    if (input.kind == sys::FileKind::Regular && output.identity == input.identity) {
        return OutputIdentity::SameAsInput;
    }
    if (!standard_output.needed || output.kind == sys::FileKind::CharacterDevice) {
        return OutputIdentity::Distinct;
    }
    if (!standard_output.described) {
        return OutputIdentity::Unknown;
    }
    return output.identity == standard_output.info.identity ? OutputIdentity::SameAsStandardOutput
                                                            : OutputIdentity::Distinct;
}

enum class Measurement {
    Measured,    // `length` is the position of the end; the stream is back at its start
    Unmeasured,  // the end cannot be found or told; the stream is still at its start
    LostStart,   // the end was found but the way back failed: the stream cannot be read
};

// The length only sizes the first read; pipes and files under /proc tell
// none or a wrong one, and the read still goes on to the end.
Measurement measure(std::FILE* input, std::uint64_t& length) {
    if (!sys::seek(input, sys::SeekOrigin::End)) {
        std::clearerr(input);
        return Measurement::Unmeasured;
    }
    const std::int64_t end = sys::tell(input);
    if (!sys::seek(input, sys::SeekOrigin::Start)) {
        return Measurement::LostStart;
    }
    if (end < 0) {
        std::clearerr(input);
        return Measurement::Unmeasured;
    }
    length = static_cast<std::uint64_t>(end);
    return Measurement::Measured;
}

// Whether a measured input still reaches the length it measured. One that
// shrank while it was read or converted was not had whole: what was read of
// it is not a file that existed. Where the length cannot be told again, the
// input cannot be trusted either.
bool still_as_long(std::FILE* input, std::uint64_t measured) {
    if (!sys::seek(input, sys::SeekOrigin::End)) {
        return false;
    }
    const std::int64_t end = sys::tell(input);
    return end >= 0 && static_cast<std::uint64_t>(end) >= measured;
}

enum class ReadResult { Complete, Failed, OutOfMemory };

ReadResult read_whole(std::FILE* input, std::size_t first_capacity, sys::Block& buffer, std::size_t& length) {
    std::size_t capacity = first_capacity;
    length = 0;
    if (!buffer.resize(capacity)) {
        return ReadResult::OutOfMemory;
    }
    for (;;) {
        length += std::fread(buffer.data() + length, 1, capacity - length, input);
        if (length < capacity) {
            break;
        }
        const std::size_t step = std::max(capacity, unmeasured_capacity);
        if (capacity > std::numeric_limits<std::size_t>::max() - step || !buffer.resize(capacity + step)) {
            return ReadResult::OutOfMemory;
        }
        capacity += step;
    }
    return std::ferror(input) != 0 ? ReadResult::Failed : ReadResult::Complete;
}

// Closes both streams in the program's order; the output counts as written
// only if its stream took every byte and flushed them on closing.
int close_both(Stream& input, Stream& output, CloseOrder order, bool written) {
    int second_close = 0;
    if (order == CloseOrder::OutputFirst) {
        written = close_stream(output) == 0 && written;
        second_close = close_stream(input);
    } else {
        close_stream(input);
        second_close = close_stream(output);
        written = second_close == 0 && written;
    }
    if (!written) {
        return fail(message_output_lost, status_close_failed);
    }
    return second_close == 0 ? status_success : status_close_failed;
}

int transfer(Stream& input, const sys::FileInfo& input_info, Stream& output, const Conversion& conversion) {
    std::uint64_t measured = 0;
    const Measurement measurement = measure(input.get(), measured);
    if (measurement == Measurement::LostStart) {
        return fail(message_unreadable, status_refused);
    }
    const bool is_measured = measurement == Measurement::Measured;
    // One byte more than measured, so an input that grew is noticed. A length
    // beyond that cannot be held, where size_t is narrower than a file length.
    if (is_measured && measured >= std::numeric_limits<std::size_t>::max()) {
        return fail(message_no_memory, status_refused);
    }
    const auto measured_length = static_cast<std::size_t>(measured);
    const std::size_t first_capacity = is_measured ? measured_length + 1 : unmeasured_capacity;

    sys::Mapping mapping;
    sys::Block input_block;
    const std::uint8_t* input_bytes = nullptr;
    std::size_t input_length = 0;
    // Files under /proc measure 0 and are read instead.
    const bool mapped = input_info.kind == sys::FileKind::Regular && is_measured && measured_length > 0 &&
                        mapping.map(input.get(), measured_length);
    if (mapped) {
        input_bytes = mapping.data();
        input_length = measured_length;
    } else {
        switch (read_whole(input.get(), first_capacity, input_block, input_length)) {
            case ReadResult::Complete:
                break;
            case ReadResult::Failed:
                return fail(message_unreadable, status_refused);
            case ReadResult::OutOfMemory:
                return fail(message_no_memory, status_refused);
        }
        // A read that ends short of the measured length met the end of an
        // input that shrank, unless the input still tells that length: files
        // under /sys tell a page whatever they hold.
        if (is_measured && input_length < measured_length && !still_as_long(input.get(), measured)) {
            return fail(message_unreadable, status_refused);
        }
        input_bytes = input_block.data();
    }

    const std::optional<std::size_t> output_length = conversion.output_length(input_length);
    sys::Block output_block;
    if (!output_length || !output_block.resize(*output_length)) {
        return fail(message_no_memory, status_refused);
    }
    sys::Block work_block;
    if (conversion.work_length != nullptr && !work_block.resize(conversion.work_length(input_length))) {
        return fail(message_no_memory, status_refused);
    }

    if (conversion.prints_size_line) {
        std::printf("Size: %zu\n", input_length);
    }
    if (!sys::convert_guarded(conversion.convert, input_bytes, input_length, output_block.data(), work_block.data())) {
        return fail(message_unreadable, status_refused);
    }
    // A mapped input that shrank within its last page lost no page: the
    // converter read zeros in place of the bytes that went.
    if (mapped && !still_as_long(input.get(), measured)) {
        return fail(message_unreadable, status_refused);
    }
    const bool written = sys::write_whole(output.get(), output_block.data(), *output_length);
    return close_both(input, output, conversion.close_order, written);
}

int run(int argc, char** argv, const Conversion& conversion) {
    switch (sys::utf8_arguments(argc, argv)) {
        case sys::Arguments::Utf8:
            break;
        case sys::Arguments::NotUtf8:
            return fail(message_arguments_not_utf8, status_refused);
        case sys::Arguments::NoMemory:
            return fail(message_no_memory, status_refused);
    }
    StandardOutputCheck standard_output{conversion.prints_size_line, false, {}};
    switch (sys::prepare_standard_output(standard_output.info)) {
        case sys::StandardOutput::Described:
            standard_output.described = true;
            break;
        case sys::StandardOutput::Undescribed:
            break;
        case sys::StandardOutput::Unheld:
            // A file opened now could take its place: nothing is safe to open.
            return status_refused;
    }
    if (argc != 3) {
        std::printf("Format is: %s <input file> <output file>", conversion.program_name);
        return status_refused;
    }
    const char* input_path = argv[1];
    const char* output_path = argv[2];

    Stream input(sys::open_file(input_path, sys::OpenMode::Read));
    sys::FileInfo input_info{};
    // A directory opens for reading here but cannot be read.
    if (!input || !sys::describe_stream(input.get(), input_info) || input_info.kind == sys::FileKind::Directory) {
        return fail(message_input_unopened, status_refused);
    }
    switch (identify_output(input_info, output_path, standard_output)) {
        case OutputIdentity::Distinct:
            break;
        case OutputIdentity::SameAsInput:
            return fail(message_same_file, status_refused);
        case OutputIdentity::SameAsStandardOutput:
            return fail(message_same_as_standard_output, status_refused);
        case OutputIdentity::Unknown:
            return fail(message_output_unopened, status_refused);
    }
    Stream output(sys::open_file(output_path, sys::OpenMode::Write));
    if (!output) {
        return fail(message_output_unopened, status_refused);
    }

    return transfer(input, input_info, output, conversion);
}

}  // namespace

int run_conversion(int argc, char** argv, const Conversion& conversion) {
    const int status = run(argc, argv, conversion);
    // A size line or message that never reached standard output is no success;
    // a failure keeps its own status.
    const bool printed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    return printed || status != status_success ? status : status_close_failed;
}

}  // namespace dm
