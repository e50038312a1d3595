/*
 * Turns samples into a stream of one-bit steps and back, starting from level 0 and storing the
 * first step in the lowest bit of each byte. The packer asks reference_next_level for each move
 * and records only its direction, which the expander replays. The least-squares search works
 * backwards to find the cheaper move at each level, then walks forward to write the chosen bits.
 * Samples past the last full group of eight give no codes.
 */
#include "reference_loops.h"

#include <stdlib.h>

int reference_next_level(int level, uint8_t sample_byte) {
    /* Reads the byte as two's complement: 200 becomes -56. */
    const int sample = sample_byte < 128 ? sample_byte : sample_byte - 256;
    if (sample > level) {
        return level + 1;
    }
    if (sample < level) {
        return level - 1;
    }
    /* The level never stands still. On a match it steps towards zero, and from 0 up to 1: 5 gives
       4 and -3 gives -2. A level within -128 to 127 thus stays there. */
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

void reference_expand(const uint8_t* stream, size_t stream_length, uint8_t* levels) {
    uint8_t level = 0;
    size_t position = 0;
    /* The starting level is written too, hence one byte more than there are bits. Levels wrap as
       bytes, so a fall from 0 gives 255, which is -1 when read as signed. */
    levels[position++] = level;
    for (size_t k = 0; k < stream_length; ++k) {
        for (unsigned j = 0; j < 8; ++j) {
            const int rise = ((stream[k] >> j) & 1U) != 0;
            level = (uint8_t)(rise ? level + 1 : level - 1);
            levels[position++] = level;
        }
    }
}

int reference_best_targets(const int32_t* targets, size_t sample_count, uint8_t* packed) {
    enum { LEVELS = 256, LOWEST = -128, HIGHEST = 127 };
    const uint64_t unreachable = UINT64_MAX;
    const size_t codes = sample_count / 8 * 8;
    /* rises[k][l]: whether the best path from level l after k codes rises. */
    uint8_t(*rises)[LEVELS / 8] = malloc(codes * sizeof *rises + 1);
    /* The extra byte in the request keeps it above zero when there are no codes, so null does mean
       failure. */
    if (rises == NULL) {
        return 0;
    }
    uint64_t cost[LEVELS] = {0};
    for (size_t k = codes; k-- > 0;) {
        const int64_t target = targets[k];
        uint64_t before[LEVELS];
        for (int l = LOWEST; l <= HIGHEST; ++l) {
            /* At either end of the range one move stays unreachable and the other wins. */
            uint64_t up = unreachable;
            uint64_t down = unreachable;
            const int64_t up_gap = target - 16 * (int64_t)(l + 1);
            const int64_t down_gap = target - 16 * (int64_t)(l - 1);
            if (l + 1 <= HIGHEST) {
                up = cost[l + 1 - LOWEST] + (uint64_t)(up_gap * up_gap);
            }
            if (l - 1 >= LOWEST) {
                down = cost[l - 1 - LOWEST] + (uint64_t)(down_gap * down_gap);
            }
            const int rise = up <= down;
            before[l - LOWEST] = rise ? up : down;
            uint8_t* bits = &rises[k][(l - LOWEST) / 8];
            *bits = (uint8_t)(rise ? *bits | 1U << ((l - LOWEST) % 8) : *bits & ~(1U << ((l - LOWEST) % 8)));
        }
        /* Copied only once the row is complete, as each level reads the old costs of both its
           neighbours. */
        for (int i = 0; i < LEVELS; ++i) {
            cost[i] = before[i];
        }
    }
    int level = 0;
    for (size_t k = 0; k < codes; ++k) {
        const int i = level - LOWEST;
        const int rise = (rises[k][i / 8] >> (i % 8)) & 1;
        if (k % 8 == 0) {
            /* Each byte is cleared at its first bit, so packed may hold anything beforehand. */
            packed[k / 8] = 0;
        }
        packed[k / 8] = (uint8_t)(packed[k / 8] | rise << (k % 8));
        level += rise ? 1 : -1;
    }
    free(rises);
    return 1;
}

int reference_best(const uint8_t* samples, size_t sample_count, uint8_t* packed) {
    /* A sample s is the target 16 s: every cost 256 times, the same choices. */
    int32_t* targets = malloc(sample_count * sizeof *targets + 1);
    if (targets == NULL) {
        return 0;
    }
    for (size_t k = 0; k < sample_count; ++k) {
        targets[k] = 16 * (samples[k] < 128 ? samples[k] : samples[k] - 256);
    }
    const int done = reference_best_targets(targets, sample_count, packed);
    free(targets);
    return done;
}
