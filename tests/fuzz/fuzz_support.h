#pragma once

// What the fuzz targets share: how a fuzzer's bytes become a converter's
// input, how a converter's output is fenced, and how a fault is reported.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "processor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// Bytes copied to `offset` bytes past a 64-byte boundary, ending exactly where
// their heap block ends, so that the sanitizers catch a read past them.
class Placed {
public:
    Placed(const std::uint8_t* bytes, std::size_t size, std::size_t offset);
    ~Placed();
    Placed(const Placed&) = delete;
    Placed& operator=(const Placed&) = delete;

    const std::uint8_t* data() const { return block_ + offset_; }
    std::size_t size() const { return size_; }
    std::size_t offset() const { return offset_; }
    Bytes bytes() const { return Bytes(data(), data() + size_); }

private:
    std::uint8_t* block_;
    std::size_t size_;
    std::size_t offset_;
};

// A fuzzer's input: the first byte, modulo 64, is where the converter's input
// starts past a 64-byte boundary, so that every alignment comes round; the
// rest is that input.
Placed place_input(const std::uint8_t* data, std::size_t size);

// Prints what failed on which input to standard error and aborts.
[[noreturn]] void fail(const std::string& what, const Placed& input, const std::string& detail);

// Fails unless `got` is `expected`, naming the first byte that differs.
void expect_same(const std::string& what, const Placed& input, const Bytes& got, const Bytes& expected);

// Runs `convert` on a copy of `primed` (as long as the output it is to write)
// between guard bytes, fails if it writes outside, and returns the copy.
template <class Convert>
Bytes run_fenced(const std::string& what, const Placed& input, const Bytes& primed, Convert convert) {
    constexpr std::uint8_t guard = 0xA5;
    constexpr std::size_t guard_length = 32;
    Bytes buffer(guard_length + primed.size() + guard_length, guard);
    std::copy(primed.begin(), primed.end(), buffer.begin() + guard_length);
    convert(buffer.data() + guard_length);
    const auto output = buffer.begin() + guard_length;
    const auto after = output + static_cast<std::ptrdiff_t>(primed.size());
    if (Bytes(buffer.begin(), output) != Bytes(guard_length, guard)) {
        fail(what, input, "wrote before its output");
    }
    if (Bytes(after, buffer.end()) != Bytes(guard_length, guard)) {
        fail(what, input, "wrote past its output of " + std::to_string(primed.size()) + " bytes");
    }
    return Bytes(output, after);
}

// Runs every path of a converter on `input` and fails at the first whose
// output is not `expected`. The output starts as the complement of what is
// expected, so that a byte left unwritten counts as wrong.
template <class Function>
void check_every_path(const char* converter, const dm::Paths<Function>& paths, const Placed& input,
                      const Bytes& expected) {
    Bytes primed = expected;
    for (std::uint8_t& byte : primed) {
        byte = static_cast<std::uint8_t>(~byte);
    }
    for (const auto& path : paths) {
        const std::string what = std::string(converter) + ", path " + path.name;
        const Bytes got = run_fenced(what, input, primed,
                                     [&](std::uint8_t* output) { path.function(input.data(), input.size(), output); });
        expect_same(what, input, got, expected);
    }
}

}  // namespace fuzz
