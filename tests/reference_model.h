#pragma once

#include <cstdint>
#include <vector>

// Slow, literal models of the two formats that the converters are checked against.
namespace reference {

using Bytes = std::vector<std::uint8_t>;

// The level the encoder holds after each sample (one entry per sample).
std::vector<int> encoder_levels(const Bytes& samples);

// The step code of each sample, 1 for a rise and 0 for a fall.
Bytes step_codes(const Bytes& samples);

// What DMEXPAND rebuilds from the delta stream of a sample file: the starting
// level 0, then the level after each sample that has a step code in the stream.
Bytes staircase(const Bytes& samples);

// The delta stream of a sample file.
Bytes pack(const Bytes& samples);

// The staircase of a delta stream, from the closed form
// level k = (2 * rises among codes 1..k - k) mod 256.
Bytes expand(const Bytes& stream);

}  // namespace reference
