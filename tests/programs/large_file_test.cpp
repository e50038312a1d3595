#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "reference_model.h"
#include "test_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Patch {
    std::uint64_t offset;
    Bytes bytes;
};

// A sparse file of `length` zero bytes with the patches written over it.
void make_sparse_file(const std::string& path, std::uint64_t length, const std::vector<Patch>& patches) {
    write_file(path, {});
    std::filesystem::resize_file(native_path(path), length);
    std::fstream stream(native_path(path), std::ios::binary | std::ios::in | std::ios::out);
    for (const Patch& patch : patches) {
        stream.seekp(static_cast<std::streamoff>(patch.offset));
        stream.write(reinterpret_cast<const char*>(patch.bytes.data()),
                     static_cast<std::streamsize>(patch.bytes.size()));
    }
    stream.close();
    ASSERT_TRUE(stream) << "cannot make " << path;
}

// Compares a file with `expected_length` bytes, of which byte i is expected(i), a chunk at a time.
template <typename Expected>
void expect_file(const std::string& path, std::uint64_t expected_length, Expected expected) {
    std::ifstream stream(native_path(path), std::ios::binary);
    std::vector<char> chunk(std::size_t{1} << 24);
    std::uint64_t position = 0;
    while (stream) {
        stream.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(stream.gcount());
        for (std::size_t i = 0; i < got; ++i, ++position) {
            if (static_cast<std::uint8_t>(chunk[i]) != expected(position)) {
                FAIL() << "byte " << position << " is " << int(static_cast<std::uint8_t>(chunk[i])) << ", expected "
                       << int(expected(position));
            }
        }
    }
    EXPECT_EQ(position, expected_length);
}

constexpr bool size_t_has_32_bits = sizeof(std::size_t) == 4;

// Runs DMPACK or DMBEST on a sparse file of 4 GiB and 13 zero samples with
// `patch` written at each offset (a multiple of 8) and checks the size line
// and every byte of the stream: 0x55 for zeros, `patch_stream` for a patch.
void expect_stream_past_four_gibibytes(const char* program, const Bytes& patch,
                                       const std::vector<std::uint64_t>& offsets, const Bytes& patch_stream) {
    TempDir dir;
    const std::uint64_t length = (std::uint64_t{1} << 32) + 13;
    std::vector<Patch> patches;
    patches.reserve(offsets.size());
    for (const std::uint64_t offset : offsets) {
        patches.push_back({offset, patch});
    }
    make_sparse_file(dir / "in", length, patches);
    ASSERT_EQ(std::filesystem::file_size(native_path(dir / "in")), length) << "a patch lies past the end";

    const RunResult result = run_program(program, {dir / "in", dir / "out"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string("Size: 4294967309") + line_end());

    expect_file(dir / "out", length / 8, [&](std::uint64_t k) -> std::uint8_t {
        for (const std::uint64_t offset : offsets) {
            const std::uint64_t first = offset / 8;
            if (k >= first && k < first + patch_stream.size()) {
                return patch_stream[k - first];
            }
        }
        return 0x55;
    });
}

TEST(LargeInput, PackPastFourGibibytesShowsTheTrueSizeAndConvertsEveryByte) {
    if (size_t_has_32_bits) {
        GTEST_SKIP() << "a 32-bit build cannot hold such an input: InputsBeyondTheAddressSpace refuses it";
    }
    // Zero samples give the codes 1, 0, 1, 0... (0x55) and the level 0 after
    // every even count. Each patch starts at a multiple of 8, brings the level
    // back to 0 and straddles an offset where a 32-bit count would wrap.
    const Bytes climb_and_fall = from_hex("7F 7F 7F 7F 7F 7F 7F 7F 80 80 80 80 80 80 80 80");
    ASSERT_EQ(reference::encoder_levels(climb_and_fall).back(), 0);
    expect_stream_past_four_gibibytes(DMPACK_PATH, climb_and_fall,
                                      {(std::uint64_t{1} << 31) - 8, (std::uint64_t{1} << 32) - 8},
                                      reference::pack(climb_and_fall));
}

TEST(LargeInput, BestPastFourGibibytesShowsTheTrueSizeAndConvertsEveryByte) {
    if (size_t_has_32_bits) {
        GTEST_SKIP() << "a 32-bit build cannot hold such an input: InputsBeyondTheAddressSpace refuses it";
    }
    // The level after k codes has the parity of k, so a zero sample costs at
    // least 1 after an odd count and 0 after an even one: on zeros the best
    // is 1, 0, 1, 0... (0x55), the rise taken at each tie. The patch is a
    // staircase that the level can follow exactly, from 0 (the level after
    // every even count) up to 48 and back: no stream comes closer anywhere,
    // so the best is 0x55 but where the patch lies. Each patch straddles an
    // offset where a 32-bit count would wrap; the second ends with the last
    // code.
    Bytes climb_and_fall;
    for (int level = 1; level <= 48; ++level) {
        climb_and_fall.push_back(static_cast<std::uint8_t>(level));
    }
    for (int level = 47; level >= 0; --level) {
        climb_and_fall.push_back(static_cast<std::uint8_t>(level));
    }
    const Bytes patch_stream = from_hex("FF FF FF FF FF FF 00 00 00 00 00 00");
    ASSERT_EQ(reference::best(climb_and_fall), patch_stream);
    expect_stream_past_four_gibibytes(DMBEST_PATH, climb_and_fall,
                                      {(std::uint64_t{1} << 31) - 48, (std::uint64_t{1} << 32) - 88}, patch_stream);
}

// The staircase of a stream of `length` bytes that is zero but for the patches
// (in order, apart): each patch's levels come from the reference model, raised
// by the level it starts from; each zero byte is eight falls.
class PatchedStaircase {
    struct Segment {
        std::uint64_t begin;  // stream bytes [begin, end)
        std::uint64_t end;
        std::uint8_t start_level;
        Bytes levels;  // empty for zeros
    };

public:
    PatchedStaircase(std::uint64_t length, const std::vector<Patch>& patches) {
        std::uint64_t position = 0;
        std::uint8_t level = 0;
        for (const Patch& patch : patches) {
            add_zeros(position, patch.offset, level);
            segments_.push_back(
                {patch.offset, patch.offset + patch.bytes.size(), level, reference::expand(patch.bytes)});
            level = segments_.back().levels.back() + level;
            position = patch.offset + patch.bytes.size();
        }
        add_zeros(position, length, level);
    }

    std::uint8_t operator()(std::uint64_t k) const {
        if (k == 0) {
            return 0;
        }
        const std::uint64_t code = k - 1;
        for (const Segment& segment : segments_) {
            if (code / 8 >= segment.begin && code / 8 < segment.end) {
                const std::uint64_t steps = code - 8 * segment.begin + 1;
                return static_cast<std::uint8_t>(segment.start_level +
                                                 (segment.levels.empty() ? 0 - steps : segment.levels[steps]));
            }
        }
        ADD_FAILURE() << "level " << k << " lies past the stream";
        return 0;
    }

private:
    void add_zeros(std::uint64_t begin, std::uint64_t end, std::uint8_t& level) {
        if (begin < end) {
            segments_.push_back({begin, end, level, {}});
            level = static_cast<std::uint8_t>(level - 8 * (end - begin));
        }
    }

    std::vector<Segment> segments_;
};

TEST(LargeInput, ExpandPastTwoGibibytesOfOutput) {
    if (size_t_has_32_bits) {
        GTEST_SKIP() << "a 32-bit build has no block past 2 GiB: InputsBeyondTheAddressSpace refuses it";
    }
    TempDir dir;
    const std::uint64_t length = (std::uint64_t{1} << 28) + 1;
    // The output passes 2^31 bytes inside the second patch.
    const std::vector<Patch> patches = {
        {0, random_bytes(4096, 1)},
        {length - 4097, random_bytes(4097, 2)},
    };
    make_sparse_file(dir / "in", length, patches);

    const RunResult result = run_program(DMEXPAND_PATH, {dir / "in", dir / "out"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");

    expect_file(dir / "out", 8 * length + 1, PatchedStaircase(length, patches));
}

// Where size_t has 32 bits, a length of 4 GiB or more, a staircase past
// SIZE_MAX, or a block past PTRDIFF_MAX (2 GiB) cannot be held: the run is
// refused before anything is converted, with no wrapped length in a size line
// and no short output.
TEST(LargeInput, InputsBeyondTheAddressSpaceAreRefused) {
    if (!size_t_has_32_bits) {
        GTEST_SKIP() << "a 64-bit size_t holds the length of any file";
    }
    struct TooLarge {
        const char* program;
        std::uint64_t length;
        const char* what;
    };
    const std::vector<TooLarge> cases = {
        {DMPACK_PATH, (std::uint64_t{5} << 30) + 3,
         "5 GiB and 3 bytes of samples, which a 32-bit length wraps to 1 GiB"},
        {DMPACK_PATH, std::uint64_t{1} << 32, "4 GiB of samples, which a 32-bit length wraps to 0"},
        {DMBEST_PATH, (std::uint64_t{5} << 30) + 3, "DMBEST on 5 GiB and 3 bytes of samples"},
        {DMBEST_PATH, std::uint64_t{1} << 32, "DMBEST on 4 GiB of samples"},
        {DMEXPAND_PATH, (std::uint64_t{1} << 32) + 1, "a stream of 4 GiB and 1 byte"},
        {DMEXPAND_PATH, std::uint64_t{1} << 29, "a stream of 512 MiB, whose 8n + 1 levels pass SIZE_MAX"},
        {DMEXPAND_PATH, (std::uint64_t{1} << 28) + 1, "2 GiB and 9 bytes of levels, more than one block can hold"},
    };
    for (const TooLarge& c : cases) {
        TempDir dir;
        SCOPED_TRACE(c.what);
        make_sparse_file(dir / "in", c.length, {{c.length - 1, {0x5A}}});
        write_file(dir / "out", from_hex("01 02 03"));
        const RunResult result = run_program(c.program, {dir / "in", dir / "out"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "Not enough memory!");
        EXPECT_EQ(read_file(dir / "out"), Bytes{});
    }
}

}  // namespace
