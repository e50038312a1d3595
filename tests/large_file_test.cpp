#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "hex.h"
#include "program_runner.h"
#include "reference_model.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A sparse file of `length` zero bytes with `tail` written at `tail_offset`.
void make_sparse_file(const std::string& path, std::uint64_t length, std::uint64_t tail_offset, const Bytes& tail) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // cppcheck-suppress resourceLeak ; the assertion returns only when open failed: nothing to close
    ASSERT_GE(fd, 0);
    // Closed before any check can return.
    const bool sized = ftruncate(fd, static_cast<off_t>(length)) == 0;
    const bool written = sized && pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(tail_offset)) ==
                                      static_cast<ssize_t>(tail.size());
    ASSERT_EQ(close(fd), 0);
    ASSERT_TRUE(sized) << "cannot extend " << path;
    ASSERT_TRUE(written) << "cannot write the tail of " << path;
}

// Compares a file with `expected_length` bytes, of which byte i is expected(i), a chunk at a time.
template <typename Expected>
void expect_file(const std::string& path, std::uint64_t expected_length, Expected expected) {
    std::ifstream stream(path, std::ios::binary);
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

TEST(LargeInput, PackPastTwoGibibytesShowsTheTrueSizeAndConvertsEveryByte) {
    TempDir dir;
    const std::uint64_t length = (std::uint64_t{1} << 31) + 5;
    // The level is 0 after every even count of zero samples, so the tail can be checked on its own.
    const std::uint64_t tail_offset = (std::uint64_t{1} << 31) - 16;
    const Bytes tail = from_hex("7F 7F 7F 7F 7F 7F 7F 7F 80 80 80 80 80 80 80 80 00 00 00 00 00");
    make_sparse_file(dir / "in", length, tail_offset, tail);

    const RunResult result = run_program(DMPACK_PATH, {dir / "in", dir / "out"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Size: 2147483653\n");

    Bytes tail_samples = tail;
    tail_samples.resize(length - tail_offset, 0);
    const Bytes tail_stream = reference::pack(tail_samples);
    const std::uint64_t tail_start = tail_offset / 8;
    expect_file(dir / "out", length / 8,
                [&](std::uint64_t k) -> std::uint8_t { return k < tail_start ? 0x55 : tail_stream[k - tail_start]; });
}

TEST(LargeInput, ExpandPastTwoGibibytesOfOutput) {
    TempDir dir;
    const std::uint64_t length = (std::uint64_t{1} << 28) + 1;
    make_sparse_file(dir / "in", length, length - 1, from_hex("FF"));

    const RunResult result = run_program(DMEXPAND_PATH, {dir / "in", dir / "out"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");

    // Falls all the way, then eight rises from a level of 0.
    const std::uint64_t falls = 8 * (length - 1);
    expect_file(dir / "out", 8 * length + 1, [&](std::uint64_t k) -> std::uint8_t {
        return static_cast<std::uint8_t>(k <= falls ? 0 - k : k - falls);
    });
}

}  // namespace
