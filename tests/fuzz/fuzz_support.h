#pragma once

// What the fuzz targets share: how a fuzzer's bytes become a converter's
// input, how a converter's output is fenced, and how a fault is reported.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fenced_buffers.h"
#include "path_table.h"
#include "whole_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// A fuzzer's input: the first byte, modulo 64, is where the converter's input
// starts past a 64-byte boundary, so that every alignment comes round; the
// rest is that input.
PlacedBytes place_input(const std::uint8_t* data, std::size_t size);

// Prints what failed on which input to standard error and aborts.
[[noreturn]] void fail(const std::string& what, const PlacedBytes& input, const std::string& detail);

// Fails unless `got` is `expected`, naming the first byte that differs.
void expect_same(const std::string& what, const PlacedBytes& input, const Bytes& got, const Bytes& expected);

// Runs `convert` on a fenced copy of `primed` (fenced_buffers.h), fails on a
// write outside it and returns the copy.
template <class Convert>
Bytes run_fenced(const std::string& what, const PlacedBytes& input, const Bytes& primed, Convert convert) {
    FencedOutput output = ::run_fenced(primed, convert);
    if (!output.stray_write.empty()) {
        fail(what, input, output.stray_write);
    }
    return std::move(output.bytes);
}

// Runs every path of a converter on `input` and fails at the first whose
// output is not `expected`. The output starts as the complement of what is
// expected, so that a byte left unwritten counts as wrong.
template <class Function>
void check_every_path(const char* converter, const dm::PathTable<Function>& paths, const PlacedBytes& input,
                      const Bytes& expected) {
    Bytes primed = expected;
    for (std::uint8_t& byte : primed) {
        byte = static_cast<std::uint8_t>(~byte);
    }
    for (const auto& path : paths) {
        const std::string what = std::string(converter) + ", path " + path.name;
        const Bytes got = run_fenced(what, input, primed, [&](std::uint8_t* output) {
            dm::whole_input(path.function)(input.data(), input.size(), output);
        });
        expect_same(what, input, got, expected);
    }
}

}  // namespace fuzz
