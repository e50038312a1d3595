/*
 * Converts between bytes and spaced hex text, and makes repeatable random bytes for tests.
 */
#include "test_bytes.h"

#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>

std::vector<std::uint8_t> from_hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        std::size_t used = 0;
        const unsigned long value = std::stoul(word, &used, 16);
        // std::stoul stops at the first character it cannot use, so 7G is caught by the count and
        // 100 by the range. A word with no digits at all makes stoul itself throw.
        if (used != word.size() || value > 0xFF) {
            throw std::invalid_argument("not a hex byte: " + word);
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[4];
    for (const std::uint8_t byte : bytes) {
        (void)std::snprintf(digits, sizeof digits, "%02X", byte);  // two digits always fit
        if (!text.empty()) {
            text += ' ';
        }
        text += digits;
    }
    return text;
}

std::vector<std::uint8_t> random_bytes(std::size_t length, unsigned seed) {
    // The generator is local and seeded afresh, so earlier calls have no effect on the result.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> bytes(length);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(byte(random));
    }
    return bytes;
}
