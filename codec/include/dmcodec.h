/*
 * dmcodec: one-bit delta modulation with a step of one unit.
 *
 * A sample file holds signed 8-bit samples. Packing follows them with a level
 * that starts at 0 and moves one unit per sample, and records each move as a
 * step code (1 rise, 0 fall), eight to a byte, least significant bit first:
 * a delta stream. N samples give N / 8 stream bytes; the codes of the last
 * N % 8 samples are not stored. Expanding n stream bytes gives their
 * staircase: the starting level 0, then the level after each code, wrapping
 * modulo 256, 8 * n + 1 bytes. These are the bytes of DMPACK and DMEXPAND.
 * dm_best packs the same samples into a stream of the same length whose
 * staircase follows them as closely as any can.
 *
 * No call allocates, blocks or keeps a pointer it is given. Every call that
 * writes is told how much room it has, and one that cannot do all it is asked
 * writes nothing and returns why. Buffers read and written by one call must
 * not overlap. A length of 0 may come with a null pointer. Each call is
 * marked with the version of the library that brought it.
 */
#ifndef DMCODEC_H
#define DMCODEC_H

#include <stddef.h>
#include <stdint.h>

#define DM_VERSION_MAJOR 1
#define DM_VERSION_MINOR 4
#define DM_VERSION_PATCH 0
#define DM_VERSION_STRING "1.4.0"
/* major * 10000 + minor * 100 + patch, as dm_version() returns it. */
#define DM_VERSION (DM_VERSION_MAJOR * 10000 + DM_VERSION_MINOR * 100 + DM_VERSION_PATCH)

#if defined(DM_BUILDING_LIBRARY) && defined(_WIN32)
#define DM_API __declspec(dllexport)
#elif defined(DM_BUILDING_LIBRARY)
#define DM_API __attribute__((visibility("default")))
#else
#define DM_API
#endif

/* A status left unread is a failure gone unseen. */
#if defined(__GNUC__) || defined(__clang__)
#define DM_CHECKED __attribute__((warn_unused_result))
#else
#define DM_CHECKED
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum dm_status {
    DM_OK = 0,
    /* A pointer is null where bytes are to be read or written. */
    DM_NULL_POINTER = 1,
    /* The output buffer is shorter than what the call writes. */
    DM_OUTPUT_TOO_SMALL = 2,
    /* The output's length does not fit a size_t. */
    DM_TOO_LONG = 3,
    /* The input and output buffers overlap. */
    DM_BUFFERS_OVERLAP = 4,
    /* The state was not set by its init call, or was damaged since. */
    DM_BAD_STATE = 5,
    /* The work area is shorter than the call needs. */
    DM_WORK_TOO_SMALL = 6,
    /* The staircase is not the length that the samples give. */
    DM_LENGTHS_MISMATCH = 7,
    /* A sample of a recording is infinite or not a number. */
    DM_NOT_FINITE = 8,
    /* The gain is neither DM_NO_GAIN nor a peak of 0 down to -48 dB in
     * steps of 0.25 dB. */
    DM_BAD_GAIN = 9,
    /* The method is none of dm_method's. */
    DM_BAD_METHOD = 10,
    /* A recording of fewer than 8 samples gives no stream to measure. */
    DM_TOO_SHORT = 11,
    /* A search in rounds was given a result of a gain that its round did
     * not hand out, or one twice, or asked for a round before the last one
     * was all given back. */
    DM_OUT_OF_TURN = 12
} dm_status;

/* A fixed English sentence for a status. */
DM_API const char* dm_status_text(dm_status status); /* since 1.0 */

/* The library's DM_VERSION and DM_VERSION_STRING, as it was built. */
DM_API long dm_version(void);               /* since 1.0 */
DM_API const char* dm_version_string(void); /* since 1.0 */

/* Stream bytes for sample_count samples: sample_count / 8. */
DM_API size_t dm_packed_length(size_t sample_count); /* since 1.0 */

/* Sets *staircase_length to 8 * stream_length + 1; DM_TOO_LONG when that
 * does not fit a size_t. */
DM_API DM_CHECKED dm_status dm_expanded_length(size_t stream_length, size_t* staircase_length); /* since 1.0 */

/* Packs sample_count samples into dm_packed_length(sample_count) bytes. */
DM_API DM_CHECKED dm_status dm_pack(const int8_t* samples, size_t sample_count, uint8_t* stream,
                                    size_t stream_capacity); /* since 1.0 */

/* Expands stream_length bytes into their staircase of
 * dm_expanded_length(stream_length) bytes. */
DM_API DM_CHECKED dm_status dm_expand(const uint8_t* stream, size_t stream_length, int8_t* staircase,
                                      size_t staircase_capacity); /* since 1.0 */

/*
 * The least-squares encoder. dm_pack decides each code from one sample and
 * the level; dm_best chooses the whole stream at once. Of all streams of
 * sample_count / 8 bytes whose staircase L (L_0 = 0, then one unit up for a
 * 1 and down for a 0) stays within -128 .. 127, it writes the one with the
 * least sum of (s_{k-1} - L_k)^2 over the M = 8 * (sample_count / 8) coded
 * samples, level k against sample k - 1 as dm_measure sets them; of equal
 * sums, the one that rises at the first code where they differ. Its sum is
 * never above dm_pack's. The staircase never wraps, so a player that stops
 * its level at the range ends plays it the same. Every system and every
 * vector path writes the same bytes.
 *
 * Each code depends on every sample, the last one included: there is no
 * streaming form. The call takes time in proportion to sample_count (long
 * runs of one sample, as of silence, much less) and keeps its memory bounded with a work area that the caller gives:
 * dm_best_work_length(sample_count) bytes, any alignment, not overlapping
 * the samples or the stream. Its content on return is unspecified.
 */

/* Bytes of work area that dm_best needs for sample_count samples: 0 below 8
 * samples, about 16 a sample up to 64 Ki samples, about
 * 180 * sqrt(sample_count) past them up to some billions, and never more
 * than 64 MiB. */
DM_API size_t dm_best_work_length(size_t sample_count); /* since 1.1 */

/* Writes the least-squares stream of sample_count samples into
 * dm_packed_length(sample_count) bytes of stream. DM_NULL_POINTER when a
 * pointer is null where bytes are read or written (below 8 samples neither
 * stream nor work is), DM_OUTPUT_TOO_SMALL when stream_capacity is short,
 * DM_WORK_TOO_SMALL when work_length is below dm_best_work_length and
 * DM_BUFFERS_OVERLAP when any two of the samples, the stream and the work
 * area overlap; then it writes nothing. */
DM_API DM_CHECKED dm_status dm_best(const int8_t* samples, size_t sample_count, uint8_t* stream, size_t stream_capacity,
                                    void* work, size_t work_length); /* since 1.1 */

/* How closely a staircase follows its samples. */
typedef struct dm_quality {
    size_t compared;        /* levels compared: 8 * (sample_count / 8) */
    uint64_t signal_energy; /* sum of s_{k-1}^2 */
    uint64_t error_energy;  /* sum of (s_{k-1} - L_k)^2 */
    size_t overloaded;      /* levels more than one unit from their sample */
    int largest_gap;        /* largest |s_{k-1} - L_k| */
    double snr_db;          /* 10 log10(signal_energy / error_energy): +INFINITY when
                               error_energy is 0, else -INFINITY when signal_energy is */
} dm_quality;

/* Measures a staircase (level 0 first, as dm_expand writes it) against the
 * samples it was packed from: level k against sample k - 1, for k = 1 .. M,
 * M = 8 * (sample_count / 8); level 0 and the last sample_count % 8 samples
 * are left out. staircase_length must be M + 1 and sample_count at least 8,
 * or it is DM_LENGTHS_MISMATCH; a null pointer is DM_NULL_POINTER. The sums
 * are exact up to 2^48 samples. Writes *quality only on DM_OK. */
DM_API DM_CHECKED dm_status dm_measure(const int8_t* samples, size_t sample_count, const int8_t* staircase,
                                       size_t staircase_length, dm_quality* quality); /* since 1.1 */

/*
 * Recordings. A recording is mono float samples at the playing rate, full
 * scale +-1.0, as sound file libraries decode them. Levels are its samples
 * times 128 (no gain), or times 128 * 10^(gain / 20) / peak, where peak is
 * its largest magnitude: at a gain the recording's peak becomes that many
 * dB below full scale. Gains are counted in quarters of a dB, 0 down to
 * DM_LOWEST_GAIN (-48 dB), each with its factor from one constant table,
 * so that a gain printed and given back gives the same bytes. A silent
 * recording takes no gain whatever the gain says.
 *
 * Each level is computed in IEEE double arithmetic, so every system and
 * every vector path gives the same bytes for the same floats. A target is
 * a level clamped to -128 .. 128 and rounded to 1/16 of a unit (halves up);
 * the calls below compare and sum targets exactly, in integers of 1/16.
 * Every call refuses a recording with a sample that is not finite.
 */
#define DM_NO_GAIN 1
#define DM_LOWEST_GAIN (-192)

/* How a recording becomes a stream. */
typedef enum dm_method {
    /* DMPACK's rule on the prepared samples (dm_prepare). */
    DM_METHOD_PACK = 0,
    /* The least-squares encoder (dm_best) on the prepared samples. */
    DM_METHOD_SAMPLES = 1, /* since 1.4 */
    /* The name of DM_METHOD_SAMPLES in 1.2 and 1.3, kept for their callers. */
    DM_METHOD_BEST = DM_METHOD_SAMPLES,
    /* The least-squares encoder against the recording's targets themselves:
     * of all streams of sample_count / 8 bytes whose staircase stays within
     * -128 .. 127, the one with the least sum of (t_{k-1} - L_k)^2, with
     * dm_best's choice among equal sums. */
    DM_METHOD_RECORDING = 2
} dm_method;

/* The sample file that DMPACK and DMBEST would take: each level rounded
 * half up (floor(level + 0.5)) and clipped to -128 .. 127, into
 * sample_count bytes of prepared. */
DM_API DM_CHECKED dm_status dm_prepare(const float* samples, size_t sample_count, int gain, int8_t* prepared,
                                       size_t prepared_capacity); /* since 1.2 */

/* How closely a staircase follows a recording: the dm_quality of its
 * targets, in integers of 1/16 of a unit, so that rounding and clipping
 * count as error. */
typedef struct dm_recording_quality {
    size_t compared;        /* levels compared: 8 * (sample_count / 8) */
    uint64_t signal_energy; /* sum of T_{k-1}^2, T = 16 * target */
    uint64_t error_energy;  /* sum of (T_{k-1} - 16 * L_k)^2 */
    size_t overloaded;      /* levels more than one unit from their target */
    double largest_gap;     /* largest |target_{k-1} - L_k|, a multiple of 1/16 */
    double snr_db;          /* 10 log10(signal_energy / error_energy), infinite as
                               in dm_quality */
} dm_recording_quality;

/* Measures a stream of sample_count / 8 bytes (as the methods write them)
 * against the recording at a gain: level k of its staircase against
 * sample k - 1, as dm_measure does. DM_TOO_SHORT below 8 samples,
 * DM_LENGTHS_MISMATCH when stream_length is not sample_count / 8. */
DM_API DM_CHECKED dm_status dm_measure_recording(const float* samples, size_t sample_count, int gain,
                                                 const uint8_t* stream, size_t stream_length,
                                                 dm_recording_quality* quality); /* since 1.2 */

/* Bytes of work area that dm_encode_recording needs with a method: 0 for
 * DM_METHOD_PACK and below 8 samples, dm_best_work_length otherwise. */
DM_API size_t dm_encode_work_length(size_t sample_count, dm_method method); /* since 1.2 */

/* Writes the stream of the recording at a gain by a method into
 * dm_packed_length(sample_count) bytes, and its quality into *quality
 * unless it is null. Statuses as dm_best's, and DM_TOO_SHORT below 8
 * samples; it writes nothing unless DM_OK. */
DM_API DM_CHECKED dm_status dm_encode_recording(const float* samples, size_t sample_count, int gain, dm_method method,
                                                uint8_t* stream, size_t stream_capacity, void* work, size_t work_length,
                                                dm_recording_quality* quality); /* since 1.2 */

/* Encodes at most this many times in one search. */
#define DM_SEARCH_MOST_TRIES 14

/* What a search found. */
typedef struct dm_search_result {
    int gain;                     /* the gain of the stream written, or DM_NO_GAIN */
    dm_recording_quality quality; /* of the stream written */
    unsigned tries;               /* encodes made, no gain first */
    int tried_gains[DM_SEARCH_MOST_TRIES];
    double tried_snr_db[DM_SEARCH_MOST_TRIES];
} dm_search_result;

/* Bytes of work area that dm_search needs: dm_encode_work_length and room
 * for a second stream. */
DM_API size_t dm_search_work_length(size_t sample_count, dm_method method); /* since 1.2 */

/* Finds the gain whose stream by the method has the highest SNR against
 * the recording at that gain, and writes that stream. It encodes with no
 * gain first and keeps that unless a gain does better, so the result is
 * never worse than no gain; then it searches the grid of gains by golden
 * sections, since the SNR against the gain is one broad hump. Statuses as
 * dm_encode_recording's, with dm_search_work_length. */
DM_API DM_CHECKED dm_status dm_search(const float* samples, size_t sample_count, dm_method method, uint8_t* stream,
                                      size_t stream_capacity, void* work, size_t work_length,
                                      dm_search_result* result); /* since 1.2 */

/* What dm_search_reporting tells after each encode: the context given to
 * it, and how many encodes are done, 1 first, up to result.tries. */
typedef void (*dm_search_tried)(void* context, unsigned tries);

/* dm_search, calling `tried` in the caller's thread after each of its
 * encodes, as for a progress bar: the same statuses, stream and result.
 * A null `tried` is never called, nor is any for a call that is refused.
 * Until the call returns, the stream and the work area are the search's. */
DM_API DM_CHECKED dm_status dm_search_reporting(const float* samples, size_t sample_count, dm_method method,
                                                uint8_t* stream, size_t stream_capacity, void* work, size_t work_length,
                                                dm_search_result* result, dm_search_tried tried,
                                                void* context); /* since 1.3 */

/*
 * The search in rounds, for a caller that encodes on threads of its own.
 * The search is a tree of decisions: each encode that it needs decides which
 * way it goes, and so which encode it needs next. A round hands out the gain
 * needed next, then, breadth first, those that the decisions after it may
 * need, as many as the caller asks for; the caller encodes each with
 * dm_encode_recording, in any order and into streams of its own, and gives
 * back each quality. The search goes on as far as the qualities reach. For
 * every width and order it needs dm_search's encodes in dm_search's order,
 * and finds dm_search's result; rounds of width 1 hand out just those.
 *
 * The state is the caller's: at least dm_search_state_length() bytes of
 * any alignment, set by dm_search_begin, its content the library's, and
 * touched by one call at a time. Each call takes its length in bytes. A
 * state that dm_search_begin did not set, one damaged since or one shorter
 * than dm_search_state_length() is DM_BAD_STATE; a call refused changes
 * nothing.
 */

/* Bytes of a search's state. */
DM_API size_t dm_search_state_length(void); /* since 1.4 */

/* Sets a state for a new search. DM_OUTPUT_TOO_SMALL when state_length is
 * below dm_search_state_length(). */
DM_API DM_CHECKED dm_status dm_search_begin(void* state, size_t state_length); /* since 1.4 */

/* Hands out the gains of the next round, at most width of them, into
 * gains, the one needed first, and sets *count to how many: 0 once the
 * search is done. DM_OUT_OF_TURN while a gain of the round before is not
 * given back; DM_OUTPUT_TOO_SMALL for a width of 0 before the search is
 * done. */
DM_API DM_CHECKED dm_status dm_search_round(void* state, size_t state_length, int* gains, unsigned width,
                                            unsigned* count); /* since 1.4 */

/* Gives back the quality that dm_encode_recording measured for a gain of
 * this round, of the same recording by the same method as every other.
 * DM_OUT_OF_TURN for a gain that the round did not hand out or that is
 * given back already. Once a round is all given back, result.gain of
 * dm_search_found is the one stream to keep of those encoded so far: none
 * of the others is ever needed. */
DM_API DM_CHECKED dm_status dm_search_give(void* state, size_t state_length, int gain,
                                           const dm_recording_quality* quality); /* since 1.4 */

/* What the search has found so far, of the encodes that it needed: the
 * best of them, and each in the order that dm_search makes them. Once a
 * round hands out no gain, dm_search's result. With no tries yet, the gain
 * is DM_NO_GAIN and the quality all 0. */
DM_API DM_CHECKED dm_status dm_search_found(const void* state, size_t state_length,
                                            dm_search_result* result); /* since 1.4 */

/*
 * Streaming. A state is the caller's: set it with its init call (a state
 * filled with zero bytes is set too), give it the input in chunks of any
 * length, and end it. For every way of cutting an input into chunks, the
 * bytes written are the whole-buffer call's. The fields are the library's.
 */
typedef struct dm_encoder {
    int8_t level;       /* level after the samples taken */
    uint8_t codes;      /* codes of the byte not yet written */
    uint8_t code_count; /* samples taken since the last byte, 0 to 7 */
    uint8_t reserved;
} dm_encoder;

typedef struct dm_decoder {
    int8_t level;    /* level after the codes taken */
    uint8_t started; /* 1 once the starting level is written */
    uint8_t reserved[2];
} dm_decoder;

DM_API void dm_encoder_init(dm_encoder* encoder); /* since 1.0 */

/* Takes sample_count samples and writes each stream byte whose eight codes
 * are now known, setting *written to their count: at most
 * sample_count / 8 + 1. */
DM_API DM_CHECKED dm_status dm_encoder_write(dm_encoder* encoder, const int8_t* samples, size_t sample_count,
                                             uint8_t* stream, size_t stream_capacity, size_t* written); /* since 1.0 */

/* Ends the stream: sets *uncoded to the samples left without codes (the
 * count of samples taken, modulo 8) and sets the state again for a new one. */
DM_API DM_CHECKED dm_status dm_encoder_end(dm_encoder* encoder, size_t* uncoded); /* since 1.0 */

DM_API void dm_decoder_init(dm_decoder* decoder); /* since 1.0 */

/* Takes stream_length bytes and writes their levels, 8 per byte, after the
 * starting level 0 on a state's first write; sets *written to their count. */
DM_API DM_CHECKED dm_status dm_decoder_write(dm_decoder* decoder, const uint8_t* stream, size_t stream_length,
                                             int8_t* staircase, size_t staircase_capacity,
                                             size_t* written); /* since 1.0 */

/* Ends the staircase: writes the starting level 0 if no write did, which
 * needs room for 1 byte then, sets *written to 0 or 1 and sets the state
 * again for a new one. */
DM_API DM_CHECKED dm_status dm_decoder_end(dm_decoder* decoder, int8_t* staircase, size_t staircase_capacity,
                                           size_t* written); /* since 1.0 */

#ifdef __cplusplus
}
#endif

#endif
