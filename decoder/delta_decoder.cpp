#include "delta_decoder.h"

#include <limits>

namespace dm {

std::optional<std::size_t> expanded_length(std::size_t stream_length) {
    if (stream_length > (std::numeric_limits<std::size_t>::max() - 1) / 8) {
        return std::nullopt;
    }
    return 8 * stream_length + 1;
}

void expand_delta_stream(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t* levels) {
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

}  // namespace dm
