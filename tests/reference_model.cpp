#include "reference_model.h"

namespace reference {

std::vector<int> encoder_levels(const Bytes& samples) {
    std::vector<int> levels;
    int level = 0;
    for (const std::uint8_t byte : samples) {
        const int sample = byte < 128 ? byte : byte - 256;
        if (sample > level) {
            ++level;
        } else if (sample < level) {
            --level;
        } else if (level <= 0) {
            ++level;
        } else {
            --level;
        }
        levels.push_back(level);
    }
    return levels;
}

Bytes step_codes(const Bytes& samples) {
    Bytes codes;
    int previous = 0;
    for (const int level : encoder_levels(samples)) {
        codes.push_back(level > previous ? 1 : 0);
        previous = level;
    }
    return codes;
}

Bytes staircase(const Bytes& samples) {
    const std::vector<int> levels = encoder_levels(samples);
    Bytes bytes{0};
    for (std::size_t k = 0; k < 8 * (samples.size() / 8); ++k) {
        bytes.push_back(static_cast<std::uint8_t>(levels[k]));
    }
    return bytes;
}

Bytes pack(const Bytes& samples) {
    const Bytes codes = step_codes(samples);
    Bytes stream(samples.size() / 8, 0);
    for (std::size_t j = 0; j < 8 * stream.size(); ++j) {
        if (codes[j] != 0) {
            stream[j / 8] = static_cast<std::uint8_t>(stream[j / 8] | (1U << (j % 8)));
        }
    }
    return stream;
}

Bytes expand(const Bytes& stream) {
    Bytes levels{0};
    unsigned long long rises = 0;
    for (std::size_t k = 1; k <= 8 * stream.size(); ++k) {
        rises += (stream[(k - 1) / 8] >> ((k - 1) % 8)) & 1U;
        levels.push_back(static_cast<std::uint8_t>((2 * rises - k) % 256));
    }
    return levels;
}

}  // namespace reference
