#include "delta_encoder.h"

namespace dm {

void pack_delta_stream(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* step_codes,
                       std::uint8_t* packed) {
    int level = 0;
    for (std::size_t j = 0; j < sample_count; ++j) {
        const int sample = static_cast<std::int8_t>(samples[j]);
        // On a tie the level still moves: down when positive, up otherwise.
        const bool rise = sample > level || (sample == level && level <= 0);
        step_codes[j] = rise ? 1 : 0;
        level += rise ? 1 : -1;
    }
    for (std::size_t k = 0; k < packed_length(sample_count); ++k) {
        unsigned byte = 0;
        for (unsigned i = 0; i < 8; ++i) {
            byte |= static_cast<unsigned>(step_codes[8 * k + i]) << i;
        }
        packed[k] = static_cast<std::uint8_t>(byte);
    }
}

}  // namespace dm
