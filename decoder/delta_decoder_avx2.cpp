// Built with AVX2 enabled; reached only when the processor has it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "expand_paths.h"

namespace dm {

namespace {

constexpr std::size_t chunk = 32;  // stream bytes per round

// Level after code j (0..3) of a nibble, relative to the level before it:
// 2 * (rises among codes 0..j) - (j + 1). A table per j, for byte shuffles.
template <int j>
__m256i nibble_levels() {
    alignas(32) std::int8_t table[32];
    for (int nibble = 0; nibble < 16; ++nibble) {
        const int rises = __builtin_popcount(static_cast<unsigned>(nibble) & ((2U << j) - 1));
        table[nibble] = table[16 + nibble] = static_cast<std::int8_t>(2 * rises - (j + 1));
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(table));
}

// Every byte of each 128-bit half set to that half's byte 15.
inline __m256i spread_last_of_halves(__m256i v) { return _mm256_shuffle_epi8(v, _mm256_set1_epi8(15)); }

}  // namespace

// A round takes 32 stream bytes as 32 byte lanes: the level after each code j
// is worked out for all lanes at once (one vector per j, from tables indexed
// by nibble), the level before each lane by a prefix sum of the bytes' moves,
// and the 8 x 32 result is transposed into the staircase's order.
std::uint8_t expand_delta_stream_avx2(const std::uint8_t* stream, std::size_t stream_length, std::uint8_t start,
                                      std::uint8_t* levels_after) {
    const __m256i tables[4] = {nibble_levels<0>(), nibble_levels<1>(), nibble_levels<2>(), nibble_levels<3>()};
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    __m256i level = _mm256_set1_epi8(static_cast<char>(start));
    std::uint8_t* out = levels_after;
    std::size_t k = 0;
    for (; k + chunk <= stream_length; k += chunk, out += 8 * chunk) {
        const __m256i codes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stream + k));
        const __m256i low = _mm256_and_si256(codes, low_nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(codes, 4), low_nibble);
        __m256i after[8];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            after[j] = _mm256_shuffle_epi8(tables[j], low);
        }
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            after[4 + j] = _mm256_add_epi8(after[3], _mm256_shuffle_epi8(tables[j], high));
        }
        const __m256i move = after[7];
        __m256i reached = _mm256_add_epi8(move, _mm256_slli_si256(move, 1));
        reached = _mm256_add_epi8(reached, _mm256_slli_si256(reached, 2));
        reached = _mm256_add_epi8(reached, _mm256_slli_si256(reached, 4));
        reached = _mm256_add_epi8(reached, _mm256_slli_si256(reached, 8));
        // The upper half starts where the lower half ends.
        reached = _mm256_add_epi8(
            reached, _mm256_permute2x128_si256(spread_last_of_halves(reached), spread_last_of_halves(reached), 0x08));
        const __m256i before = _mm256_add_epi8(level, _mm256_sub_epi8(reached, move));
        const __m256i last = spread_last_of_halves(reached);
        level = _mm256_add_epi8(level, _mm256_permute2x128_si256(last, last, 0x11));
#pragma GCC unroll 8
        for (__m256i& column : after) {
            column = _mm256_add_epi8(before, column);
        }
        // Transpose: each lane's eight levels become 8 consecutive bytes.
        __m256i pairs[8];
#pragma GCC unroll 4
        for (std::size_t i = 0; i < 4; ++i) {
            pairs[2 * i] = _mm256_unpacklo_epi8(after[2 * i], after[2 * i + 1]);
            pairs[2 * i + 1] = _mm256_unpackhi_epi8(after[2 * i], after[2 * i + 1]);
        }
        __m256i quads[8];
#pragma GCC unroll 2
        for (std::size_t i = 0; i < 2; ++i) {
            quads[4 * i] = _mm256_unpacklo_epi16(pairs[4 * i], pairs[4 * i + 2]);
            quads[4 * i + 1] = _mm256_unpackhi_epi16(pairs[4 * i], pairs[4 * i + 2]);
            quads[4 * i + 2] = _mm256_unpacklo_epi16(pairs[4 * i + 1], pairs[4 * i + 3]);
            quads[4 * i + 3] = _mm256_unpackhi_epi16(pairs[4 * i + 1], pairs[4 * i + 3]);
        }
#pragma GCC unroll 4
        for (std::size_t i = 0; i < 4; ++i) {
            const __m256i first = _mm256_unpacklo_epi32(quads[i], quads[i + 4]);
            const __m256i second = _mm256_unpackhi_epi32(quads[i], quads[i + 4]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i),
                                _mm256_permute2x128_si256(first, second, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 128 + 32 * i),
                                _mm256_permute2x128_si256(first, second, 0x31));
        }
    }
    return expand_from(stream + k, stream_length - k, static_cast<std::uint8_t>(_mm256_cvtsi256_si32(level)), out);
}

}  // namespace dm
