#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace fuzz {

namespace {

constexpr std::size_t boundary = 64;

}  // namespace

Placed::Placed(const std::uint8_t* bytes, std::size_t size, std::size_t offset)
    : block_(static_cast<std::uint8_t*>(::operator new (offset + size, std::align_val_t{boundary}))),
      size_(size),
      offset_(offset) {
    std::fill_n(block_, offset, std::uint8_t{0});
    std::copy_n(bytes, size, block_ + offset);
}

Placed::~Placed() { ::operator delete (block_, std::align_val_t{boundary}); }

Placed place_input(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return Placed(data, 0, 0);
    }
    return Placed(data + 1, size - 1, data[0] % boundary);
}

void fail(const std::string& what, const Placed& input, const std::string& detail) {
    (void)std::fprintf(stderr, "%s: %s (input of %zu bytes, %zu past a %zu-byte boundary)\n", what.c_str(),
                       detail.c_str(), input.size(), input.offset(), boundary);
    std::abort();
}

void expect_same(const std::string& what, const Placed& input, const Bytes& got, const Bytes& expected) {
    if (got.size() != expected.size()) {
        fail(what, input,
             std::to_string(got.size()) + " bytes where " + std::to_string(expected.size()) + " are expected");
    }
    const auto [wrong, right] = std::mismatch(got.begin(), got.end(), expected.begin());
    if (wrong != got.end()) {
        fail(what, input,
             "byte " + std::to_string(wrong - got.begin()) + " is " + std::to_string(*wrong) + ", expected " +
                 std::to_string(*right));
    }
}

}  // namespace fuzz
