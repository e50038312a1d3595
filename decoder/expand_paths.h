#pragma once

#include <cstddef>
#include <cstdint>

#include "processor.h"

namespace dm {

using ExpandFunction = void (*)(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t* levels);

// expand_delta_stream runs the chosen one.
Paths<ExpandFunction> expand_paths();

// Writes the level after each step code of `stream`, starting from `level`,
// to `levels_after` (8 bytes per stream byte); returns the last level.
std::uint8_t expand_from(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t level,
                         std::uint8_t* levels_after);

}  // namespace dm
