#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace dm {

// Bytes of staircase for a delta stream of `stream_length` bytes: the
// starting level and one level per step code, 8 * stream_length + 1; empty
// when that count does not fit a size_t.
std::optional<std::size_t> expanded_length(std::size_t stream_length);

// Writes the starting level 0 and then the level after each step code of
// `stream` (bit 0 first; 1 rises, 0 falls, wrapping modulo 256) to `levels`,
// which has room for expanded_length(stream_length) bytes.
void expand_delta_stream(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t* levels);

}  // namespace dm
