#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// "00 7F 80" <-> bytes, so that cases read as the formats are documented.
std::vector<std::uint8_t> from_hex(const std::string& text);
std::string to_hex(const std::vector<std::uint8_t>& bytes);

// Uniform random bytes, the same for the same seed.
std::vector<std::uint8_t> random_bytes(std::size_t length, unsigned seed);
