#include "reference_model.h"

namespace reference {

void pack(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed) {
    int level = 0;
    for (std::size_t k = 0; k < sample_count / 8; ++k) {
        unsigned byte = 0;
        for (unsigned i = 0; i < 8; ++i) {
            const int next = next_level(level, samples[8 * k + i]);
            if (next > level) {
                byte |= 1U << i;
            }
            level = next;
        }
        packed[k] = static_cast<std::uint8_t>(byte);
    }
}

void expand(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t* levels) {
    std::uint8_t level = 0;
    std::size_t position = 0;
    levels[position++] = level;
    for (std::size_t k = 0; k < stream_length; ++k) {
        for (unsigned j = 0; j < 8; ++j) {
            const bool rise = ((stream[k] >> j) & 1U) != 0;
            level = static_cast<std::uint8_t>(rise ? level + 1 : level - 1);
            levels[position++] = level;
        }
    }
}

Bytes pack(const Bytes& samples) {
    Bytes stream(samples.size() / 8);
    pack(samples.data(), samples.size(), stream.data());
    return stream;
}

Bytes expand(const Bytes& stream) {
    Bytes levels(8 * stream.size() + 1);
    expand(stream.data(), stream.size(), levels.data());
    return levels;
}

std::vector<int> encoder_levels(const Bytes& samples) {
    std::vector<int> levels;
    int level = 0;
    for (const std::uint8_t sample : samples) {
        level = next_level(level, sample);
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
    // Samples past the last whole byte of codes are left out: 20 samples give 17 levels.
    for (std::size_t k = 0; k < 8 * (samples.size() / 8); ++k) {
        bytes.push_back(static_cast<std::uint8_t>(levels[k]));
    }
    return bytes;
}

}  // namespace reference
