/*
 * Places a fuzzer's bytes for a converter and turns a difference from the expected output into an
 * abort, which libFuzzer reports as a crash.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

PlacedBytes place_input(const std::uint8_t* data, std::size_t size) {
    // An empty input has no first byte to take an offset from.
    if (size == 0) {
        return PlacedBytes(data, 0, 0);
    }
    // A first byte of 70 puts the rest 6 bytes past the boundary.
    return PlacedBytes(data + 1, size - 1, data[0] % PlacedBytes::boundary);
}

void fail(const std::string& what, const PlacedBytes& input, const std::string& detail) {
    (void)std::fprintf(stderr, "%s: %s (input of %zu bytes, %zu past a %zu-byte boundary)\n", what.c_str(),
                       detail.c_str(), input.size(), input.offset(), PlacedBytes::boundary);
    std::abort();
}

void expect_same(const std::string& what, const PlacedBytes& input, const Bytes& got, const Bytes& expected) {
    if (got.size() != expected.size()) {
        fail(what, input,
             std::to_string(got.size()) + " bytes where " + std::to_string(expected.size()) + " are expected");
    }
    // The lengths are equal by now, so right can be read wherever wrong can.
    const auto [wrong, right] = std::mismatch(got.begin(), got.end(), expected.begin());
    if (wrong != got.end()) {
        fail(what, input,
             "byte " + std::to_string(wrong - got.begin()) + " is " + std::to_string(*wrong) + ", expected " +
                 std::to_string(*right));
    }
}

}  // namespace fuzz
