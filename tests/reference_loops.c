#include "reference_loops.h"

/* A code cannot hold a level, so an equal sample moves it too: down from above 0, otherwise up. A
   level in -128..127 therefore stays there. */
int reference_next_level(int level, uint8_t sample_byte) {
    const int sample = sample_byte < 128 ? sample_byte : sample_byte - 256;
    if (sample > level) {
        return level + 1;
    }
    if (sample < level) {
        return level - 1;
    }
    return level <= 0 ? level + 1 : level - 1;
}

void reference_pack(const uint8_t* samples, size_t sample_count, uint8_t* packed) {
    int level = 0;
    for (size_t k = 0; k < sample_count / 8; ++k) {
        unsigned byte = 0;
        for (unsigned i = 0; i < 8; ++i) {
            const int next = reference_next_level(level, samples[8 * k + i]);
            if (next > level) {
                byte |= 1U << i;
            }
            level = next;
        }
        packed[k] = (uint8_t)byte;
    }
}

/* The caller provides 8 * stream_length + 1 bytes, as the starting level is written too. Levels
   below 0 wrap, so -1 is stored as 255. */
void reference_expand(const uint8_t* stream, size_t stream_length, uint8_t* levels) {
    uint8_t level = 0;
    size_t position = 0;
    levels[position++] = level;
    for (size_t k = 0; k < stream_length; ++k) {
        for (unsigned j = 0; j < 8; ++j) {
            const int rise = ((stream[k] >> j) & 1U) != 0;
            level = (uint8_t)(rise ? level + 1 : level - 1);
            levels[position++] = level;
        }
    }
}
