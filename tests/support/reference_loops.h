/* The two formats one sample or one bit at a time, in plain C, so that the
   tests and a plain C program for comparison share the same loops. */
#ifndef DM_REFERENCE_LOOPS_H
#define DM_REFERENCE_LOOPS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The encoder's level after a sample (signed 8-bit) when it held `level`. */
int reference_next_level(int level, uint8_t sample_byte);

/* The delta stream of `sample_count` samples into `packed` (sample_count / 8 bytes). */
void reference_pack(const uint8_t* samples, size_t sample_count, uint8_t* packed);

/* The staircase of a delta stream into `levels` (8 * stream_length + 1 bytes). */
void reference_expand(const uint8_t* stream, size_t stream_length, uint8_t* levels);

/* The least-squares delta stream of `sample_count` samples into `packed`
   (sample_count / 8 bytes), by its definition: the cost to go from each of
   the 256 levels after each code, in 64 bits, and a walk from level 0 that
   rises wherever rising costs no more. Keeps 32 bytes of decisions a sample;
   returns 0 when it cannot have them, 1 when done. */
int reference_best(const uint8_t* samples, size_t sample_count, uint8_t* packed);

/* The same against targets in 1/16 of a unit: the least sum of
   (t_{k-1} - 16 L_k)^2. */
int reference_best_targets(const int32_t* targets, size_t sample_count, uint8_t* packed);

#ifdef __cplusplus
}
#endif

#endif
