#pragma once

#include <cstddef>
#include <cstdint>

#include "expand_paths.h"
#include "pack_paths.h"

namespace dm {

// A path of either converter as a call over a whole input, the way its
// converter runs it: for the tests, the benchmarks and the fuzz targets,
// which run every path of a table.
template <class Function>
auto whole_input(Function path) {
    return [path](const std::uint8_t* input, std::size_t input_length, std::uint8_t* output) {
        convert_whole(path, input, input_length, output);
    };
}

}  // namespace dm
