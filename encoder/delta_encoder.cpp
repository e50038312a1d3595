/*
 * Turns samples into step codes along a path picked from a table. The portable path is
 * pack_serially over whole groups of eight, and the vector paths call the same function for what
 * their lanes leave over, so the level it takes and returns joins the pieces.
 */
#include "delta_encoder.h"

#include "built_paths.h"
#include "pack_paths.h"

namespace dm {

int pack_serially(const std::uint8_t* samples, std::size_t count, int level, std::uint8_t* packed) {
    for (std::size_t k = 0; k < count / 8; ++k) {
        unsigned byte = 0;
        for (unsigned i = 0; i < 8; ++i) {
            const bool rise = rises(level, static_cast<std::int8_t>(samples[8 * k + i]));
            byte |= static_cast<unsigned>(rise) << i;
            level += rise ? 1 : -1;
        }
        packed[k] = static_cast<std::uint8_t>(byte);
    }
    return level;
}

namespace {

int pack_portable(const std::uint8_t* samples, std::size_t sample_count, int level, std::uint8_t* packed) {
    // For 21 samples this writes two bytes and returns the level after sample 16.
    return pack_serially(samples, sample_count / 8 * 8, level, packed);
}

struct PackVariants {
    template <InstructionSet set>
    static PackFunction of() {
        return pack_in<set>;
    }
};

}  // namespace

const PathTable<PackFunction>& pack_paths() {
    constinit static TableBuiltOnce<PackFunction> table;
    return table.get<PackVariants>(pack_portable);
}

void pack_delta_stream(const std::uint8_t* samples, std::size_t sample_count, std::uint8_t* packed) {
    convert_whole(pack_paths().chosen(), samples, sample_count, packed);
}

}  // namespace dm
