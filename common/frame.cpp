#include "frame.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace dm {
namespace {

constexpr int status_success = 0;
constexpr int status_refused = 1;
constexpr int status_close_failed = 255;

constexpr const char* message_input_unopened = "Unable to open input file!";
constexpr const char* message_output_unopened = "Unable to open output file!";
constexpr const char* message_same_file = "Input and output are the same file!";
constexpr const char* message_unreadable = "Unable to read input file!";
constexpr const char* message_no_memory = "Not enough memory!";
constexpr const char* message_output_lost = "Unable to write output file!";

// First read size for an input whose length the system cannot tell.
constexpr std::size_t unmeasured_capacity = std::size_t{1} << 16;

// Messages carry no line break: callers may rely on the exact bytes.
int fail(const char* message, int status) {
    // A message that cannot be printed changes nothing: the status tells.
    (void)std::fputs(message, stdout);
    return status;
}

struct StreamCloser {
    // Only a run that has already failed closes its streams here; its status is decided.
    void operator()(std::FILE* stream) const { (void)std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

int close_stream(Stream& stream) { return std::fclose(stream.release()); }

constexpr std::size_t huge_page = std::size_t{1} << 21;

// A heap block that may be missing; uninitialised, so large blocks are not
// touched before they are used.
class Block {
public:
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { std::free(data_); }

    // False when the block cannot be had; the old content is kept.
    bool resize(std::size_t length) {
        if (data_ == nullptr && length >= huge_page && length <= std::numeric_limits<std::size_t>::max() - huge_page) {
            return take_huge(length);
        }
        void* grown = std::realloc(data_, length == 0 ? 1 : length);
        if (grown == nullptr) {
            return false;
        }
        data_ = static_cast<std::uint8_t*>(grown);
        return true;
    }
    std::uint8_t* data() const { return data_; }

private:
    // Faulting in a gigabyte 4 KiB at a time costs more than converting it,
    // so large blocks are aligned for huge pages and marked for them.
    bool take_huge(std::size_t length) {
        const std::size_t rounded = (length + huge_page - 1) / huge_page * huge_page;
        void* block = std::aligned_alloc(huge_page, rounded);
        if (block == nullptr) {
            return false;
        }
#if defined(MADV_HUGEPAGE)
        madvise(block, rounded, MADV_HUGEPAGE);
#endif
        data_ = static_cast<std::uint8_t*>(block);
        return true;
    }

    std::uint8_t* data_ = nullptr;
};

// A regular input is mapped rather than read into a block: nothing to fault
// in or copy, the page cache already holds it.
class Mapping {
public:
    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (data_ != nullptr) {
            munmap(data_, length_);
        }
    }

    bool map(std::FILE* input, std::size_t length) {
        int flags = MAP_PRIVATE;
#if defined(MAP_POPULATE)
        flags |= MAP_POPULATE;
#endif
        void* mapped = mmap(nullptr, length, PROT_READ, flags, fileno(input), 0);
        if (mapped == MAP_FAILED) {
            return false;
        }
        data_ = mapped;
        length_ = length;
        return true;
    }
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(data_); }

private:
    void* data_ = nullptr;
    std::size_t length_ = 0;
};

enum class OutputIdentity { Distinct, SameAsInput, Unknown };

// Opening the output would empty the input before it is read. An output that
// cannot be looked at may be the input, so it is not opened.
OutputIdentity identify_output(const struct stat& input_info, const char* output_path) {
    if (!S_ISREG(input_info.st_mode)) {
        return OutputIdentity::Distinct;
    }
    struct stat output_info {};
    if (stat(output_path, &output_info) != 0) {
        // A missing output is created afresh, so it cannot be the input.
        return errno == ENOENT ? OutputIdentity::Distinct : OutputIdentity::Unknown;
    }
    return input_info.st_dev == output_info.st_dev && input_info.st_ino == output_info.st_ino
               ? OutputIdentity::SameAsInput
               : OutputIdentity::Distinct;
}

enum class Measurement { Measured, Unmeasured, LostStart, TooLarge };

// The length only sizes the first read; pipes and files under /proc tell
// none or a wrong one, and the read still goes on to the end.
Measurement measure(std::FILE* input, std::size_t& length) {
    if (fseeko(input, 0, SEEK_END) != 0) {
        std::clearerr(input);
        return Measurement::Unmeasured;
    }
    const off_t end = ftello(input);
    if (fseeko(input, 0, SEEK_SET) != 0) {
        return Measurement::LostStart;
    }
    if (end < 0) {
        std::clearerr(input);
        return Measurement::Unmeasured;
    }
    // Where size_t has 32 bits, a length of 4 GiB or more would wrap; such
    // an input cannot be held in memory at all.
    if (static_cast<std::uintmax_t>(end) >= std::numeric_limits<std::size_t>::max()) {
        return Measurement::TooLarge;
    }
    length = static_cast<std::size_t>(end);
    return Measurement::Measured;
}

enum class ReadResult { Complete, Failed, OutOfMemory };

ReadResult read_whole(std::FILE* input, std::size_t first_capacity, Block& buffer, std::size_t& length) {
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

sigjmp_buf input_fault;

void on_input_fault(int /*signal*/) { siglongjmp(input_fault, 1); }

// A mapped input that shrinks under the conversion faults on its lost pages:
// that is a failed read, not a crash. False when the input was lost.
bool convert_guarded(const Conversion& conversion, const std::uint8_t* input, std::size_t input_length,
                     std::uint8_t* output) {
    struct sigaction guard {};
    guard.sa_handler = on_input_fault;
    sigemptyset(&guard.sa_mask);
    struct sigaction previous {};
    sigaction(SIGBUS, &guard, &previous);
    const bool converted = sigsetjmp(input_fault, 1) == 0;
    if (converted) {
        conversion.convert(input, input_length, output);
    }
    sigaction(SIGBUS, &previous, nullptr);
    return converted;
}

int transfer(Stream& input, const struct stat& input_info, Stream& output, const Conversion& conversion) {
    std::size_t measured = 0;
    const Measurement measurement = measure(input.get(), measured);
    if (measurement == Measurement::LostStart) {
        return fail(message_unreadable, status_refused);
    }
    if (measurement == Measurement::TooLarge) {
        return fail(message_no_memory, status_refused);
    }
    // One byte more than measured, so an input that grew is noticed.
    const std::size_t first_capacity = measurement == Measurement::Measured ? measured + 1 : unmeasured_capacity;

    Mapping mapping;
    Block input_block;
    const std::uint8_t* input_bytes = nullptr;
    std::size_t input_length = 0;
    // Files under /proc measure 0 and are read instead.
    if (S_ISREG(input_info.st_mode) && measurement == Measurement::Measured && measured > 0 &&
        mapping.map(input.get(), measured)) {
        input_bytes = mapping.data();
        input_length = measured;
    } else {
        switch (read_whole(input.get(), first_capacity, input_block, input_length)) {
            case ReadResult::Complete:
                break;
            case ReadResult::Failed:
                return fail(message_unreadable, status_refused);
            case ReadResult::OutOfMemory:
                return fail(message_no_memory, status_refused);
        }
        input_bytes = input_block.data();
    }

    const std::optional<std::size_t> output_length = conversion.output_length(input_length);
    Block output_block;
    if (!output_length || !output_block.resize(*output_length)) {
        return fail(message_no_memory, status_refused);
    }

    if (conversion.prints_size_line) {
        std::printf("Size: %zu\n", input_length);
    }
    if (!convert_guarded(conversion, input_bytes, input_length, output_block.data())) {
        return fail(message_unreadable, status_refused);
    }
    const bool written = std::fwrite(output_block.data(), 1, *output_length, output.get()) == *output_length;
    return close_both(input, output, conversion.close_order, written);
}

}  // namespace

int run_conversion(int argc, char** argv, const Conversion& conversion) {
    if (argc != 3) {
        std::printf("Format is: %s <input file> <output file>", conversion.program_name);
        return status_refused;
    }
    const char* input_path = argv[1];
    const char* output_path = argv[2];

    Stream input(std::fopen(input_path, "rb"));
    struct stat input_info {};
    // A directory opens for reading here but cannot be read.
    if (!input || fstat(fileno(input.get()), &input_info) != 0 || S_ISDIR(input_info.st_mode)) {
        return fail(message_input_unopened, status_refused);
    }
    const OutputIdentity identity = identify_output(input_info, output_path);
    if (identity == OutputIdentity::SameAsInput) {
        return fail(message_same_file, status_refused);
    }
    Stream output(identity == OutputIdentity::Distinct ? std::fopen(output_path, "wb") : nullptr);
    if (!output) {
        return fail(message_output_unopened, status_refused);
    }

    return transfer(input, input_info, output, conversion);
}

}  // namespace dm
