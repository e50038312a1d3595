/*
 * Wraps the plain C loops in functions that size and return vectors, and derives levels, step
 * codes and the staircase from the samples alone. Those last three share encoder_levels, so they
 * follow the same stepping rule as the packer without reading its stream.
 */
#include "reference_model.h"

#include <new>

namespace reference {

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

Bytes best(const Bytes& samples) {
    Bytes stream(samples.size() / 8);
    // The C function's 0 means that memory ran out, which is reported here as an exception.
    if (reference_best(samples.data(), samples.size(), stream.data()) == 0) {
        throw std::bad_alloc();
    }
    return stream;
}

std::uint64_t squared_error(const Bytes& samples, const Bytes& stream) {
    std::uint64_t error = 0;
    int level = 0;
    // Samples must hold at least eight entries for each stream byte; extra ones are ignored.
    for (std::size_t k = 0; k < 8 * stream.size(); ++k) {
        level += (stream[k / 8] >> (k % 8) & 1U) != 0 ? 1 : -1;
        const int gap = static_cast<std::int8_t>(samples[k]) - level;
        error += static_cast<std::uint64_t>(gap * gap);
    }
    return error;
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
        // The level moves at every sample, so not higher means lower.
        codes.push_back(level > previous ? 1 : 0);
        previous = level;
    }
    return codes;
}

Bytes staircase(const Bytes& samples) {
    const std::vector<int> levels = encoder_levels(samples);
    Bytes bytes{0};
    // Rounds down to whole bytes: 19 samples give 16 levels after the leading 0.
    for (std::size_t k = 0; k < 8 * (samples.size() / 8); ++k) {
        bytes.push_back(static_cast<std::uint8_t>(levels[k]));
    }
    return bytes;
}

}  // namespace reference
