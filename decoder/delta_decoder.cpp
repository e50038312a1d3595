#include "delta_decoder.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "built_paths.h"
#include "expand_paths.h"

namespace dm {

namespace {

// For each byte of codes, the eight levels after its codes relative to the
// level before it, one per byte, the first in the least significant byte. The
// last of them is the byte's whole move.
constexpr std::array<std::uint64_t, 256> make_relative_levels() {
    std::array<std::uint64_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned level = 0;
        for (unsigned j = 0; j < 8; ++j) {
            level = (level + (((byte >> j) & 1U) != 0 ? 1U : 255U)) & 0xFFU;
            table[byte] |= std::uint64_t{level} << (8 * j);
        }
    }
    return table;
}

constexpr std::array<std::uint64_t, 256> relative_levels = make_relative_levels();

// Adds eight bytes to eight bytes, each modulo 256, without carries between them.
constexpr std::uint64_t add_bytes(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t high_bits = 0x8080808080808080U;
    return ((a & ~high_bits) + (b & ~high_bits)) ^ ((a ^ b) & high_bits);
}

// The first level in the least significant byte goes first in memory, also
// where the machine puts an integer's most significant byte first.
constexpr std::uint64_t in_level_order(std::uint64_t levels) {
    if constexpr (std::endian::native == std::endian::big) {
        return __builtin_bswap64(levels);
    }
    return levels;
}

struct ExpandVariants {
    template <InstructionSet set>
    static ExpandFunction of() {
        return expand_in<set>;
    }
};

}  // namespace

std::uint8_t expand_from(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t level,
                         std::uint8_t* levels_after) {
    constexpr std::uint64_t every_byte = 0x0101010101010101U;
    for (std::size_t k = 0; k < stream_length; ++k) {
        const std::uint64_t relative = relative_levels[stream[k]];
        const std::uint64_t absolute = in_level_order(add_bytes(relative, level * every_byte));
        std::memcpy(levels_after + 8 * k, &absolute, 8);
        // From the byte's own move, to keep the chain between bytes short.
        level = static_cast<std::uint8_t>(level + (relative >> 56));
    }
    return level;
}

std::optional<std::size_t> expanded_length(std::size_t stream_length) {
    if (stream_length > (std::numeric_limits<std::size_t>::max() - 1) / 8) {
        return std::nullopt;
    }
    return 8 * stream_length + 1;
}

const PathTable<ExpandFunction>& expand_paths() {
    constinit static TableBuiltOnce<ExpandFunction> table;
    return table.get<ExpandVariants>(expand_from);
}

void expand_delta_stream(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t* levels) {
    convert_whole(expand_paths().chosen(), stream, stream_length, levels);
}

}  // namespace dm
