#pragma once

// Buffers that make a converter's stray reads and writes show: its input ends
// where its heap block ends, its output lies between guard bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes copied to `offset` bytes past a 64-byte boundary, ending exactly where
// their heap block ends, so that the sanitizers catch a read past them.
class PlacedBytes {
public:
    static constexpr std::size_t boundary = 64;

    PlacedBytes(const std::uint8_t* bytes, std::size_t size, std::size_t offset);
    explicit PlacedBytes(const std::vector<std::uint8_t>& bytes, std::size_t offset = 0)
        : PlacedBytes(bytes.data(), bytes.size(), offset) {}
    ~PlacedBytes();
    PlacedBytes(const PlacedBytes&) = delete;
    PlacedBytes& operator=(const PlacedBytes&) = delete;

    const std::uint8_t* data() const { return block_ + offset_; }
    std::size_t size() const { return size_; }
    std::size_t offset() const { return offset_; }
    std::vector<std::uint8_t> bytes() const { return {data(), data() + size_}; }

private:
    std::uint8_t* block_;
    std::size_t size_;
    std::size_t offset_;
};

struct FencedOutput {
    std::vector<std::uint8_t> bytes;
    std::string stray_write;  // empty, or where the converter wrote outside its output
};

// Runs `convert` on a copy of `primed` (as long as the output it is to write)
// between guard bytes, and returns the copy and any write outside it.
template <class Convert>
FencedOutput run_fenced(const std::vector<std::uint8_t>& primed, Convert convert) {
    constexpr std::uint8_t guard = 0xA5;
    constexpr std::size_t guard_length = 32;
    std::vector<std::uint8_t> buffer(guard_length + primed.size() + guard_length, guard);
    const auto output = buffer.begin() + guard_length;
    const auto after = std::copy(primed.begin(), primed.end(), output);
    convert(buffer.data() + guard_length);
    const auto is_guard = [](std::uint8_t byte) { return byte == guard; };
    FencedOutput result{{output, after}, ""};
    if (!std::all_of(buffer.begin(), output, is_guard)) {
        result.stray_write = "wrote before its output";
    } else if (!std::all_of(after, buffer.end(), is_guard)) {
        result.stray_write = "wrote past its output of " + std::to_string(primed.size()) + " bytes";
    }
    return result;
}
