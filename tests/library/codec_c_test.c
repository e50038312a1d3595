/* The library as a C program sees it: every call of dmcodec.h, through the
 * header alone, linked against the static library. */
#include <dmcodec.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A failed check is counted and the test goes on, so main reads this sum at the end to choose the
   exit code. */
static int failures = 0;

/* The do-while makes the macro a single statement. The condition is evaluated once, which matters
   because many conditions here are calls that change a state. Its text goes through %s, so the %
   in a condition such as (i + 1) % 8 is not taken for a format. */
#define CHECK(condition)                                                   \
    do {                                                                   \
        if (!(condition)) {                                                \
            printf("%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

/* The README's worked example: examples/ramp.raw, its delta stream and its
 * staircase. */
static const int8_t ramp[25] = {0, 1, 2, 3, 4, 5, 6, 7, 5, 5, 5, 5, -2, -2, -2, -2, 3, 3, 3, 3, 3, 3, 3, 3, 0};
/* Codes run from the lowest bit up, 1 for a rise and 0 for a fall. 0xFD is 11111101, so it starts
   rise, fall, rise and takes the level through 0 1 0 1 2 3 4 5 6. Samples 0 to 23 fill the three
   bytes; the 25th is left over. */
static const uint8_t ramp_stream[3] = {0xFD, 0x04, 0x57};
/* Entry k + 1 is the level that answers sample k. The drop from 5 to -2 at sample 12 is met by
   entry 13, which is still at 3, since the level moves by one a sample. */
static const int8_t ramp_staircase[25] = {0, 1, 0, 1, 2, 3, 4, 5, 6, 5, 4, 5, 4, 3, 2, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2};

/* Fills what a refused call must leave alone. */
#define UNTOUCHED 0x5A

/* The caller must have filled all `length` bytes with UNTOUCHED before the call under test. A
   stray write of that same value would go unseen. */
static int all_untouched(const void* bytes, size_t length) {
    const unsigned char* byte = (const unsigned char*)bytes;
    for (size_t i = 0; i < length; ++i) {
        if (byte[i] != UNTOUCHED) {
            return 0;
        }
    }
    return 1;
}

static void test_version(void) {
    char joined[32];
    const int length =
        snprintf(joined, sizeof joined, "%d.%d.%d", DM_VERSION_MAJOR, DM_VERSION_MINOR, DM_VERSION_PATCH);
    CHECK(length > 0 && strcmp(joined, DM_VERSION_STRING) == 0);
    CHECK(DM_VERSION == DM_VERSION_MAJOR * 10000 + DM_VERSION_MINOR * 100 + DM_VERSION_PATCH);
    /* The macros come from the header and the functions from the linked library, so a header that
       does not belong to this library fails here. */
    CHECK(dm_version() == DM_VERSION);
    CHECK(dm_version_string() != NULL && strcmp(dm_version_string(), DM_VERSION_STRING) == 0);
}

static void test_lengths(void) {
    /* Samples that do not fill a byte are not counted: 7 give 0 bytes and 25 give 3. The SIZE_MAX
       row catches a computation that wraps on the way. */
    static const struct {
        size_t samples;
        size_t stream;
    } packed[] = {{0, 0}, {7, 0}, {8, 1}, {25, 3}, {SIZE_MAX, SIZE_MAX / 8}};
    for (size_t i = 0; i < sizeof packed / sizeof packed[0]; ++i) {
        CHECK(dm_packed_length(packed[i].samples) == packed[i].stream);
    }

    size_t length = 0;
    CHECK(dm_expanded_length(0, &length) == DM_OK && length == 1);
    CHECK(dm_expanded_length(3, &length) == DM_OK && length == 25);
    /* The longest stream whose 8 * n + 1 levels still fit a size_t. With 32 bits that is 536870911
       bytes and 4294967289 levels; one byte more would wrap to 1. */
    const size_t longest = (SIZE_MAX - 1) / 8;
    CHECK(dm_expanded_length(longest, &length) == DM_OK && length == 8 * longest + 1);
    length = 77;
    CHECK(dm_expanded_length(longest + 1, &length) == DM_TOO_LONG && length == 77);
    CHECK(dm_expanded_length(1, NULL) == DM_NULL_POINTER);
}

static void test_whole_buffers(void) {
    uint8_t stream[3];
    CHECK(dm_pack(ramp, sizeof ramp, stream, sizeof stream) == DM_OK);
    CHECK(memcmp(stream, ramp_stream, sizeof stream) == 0);

    int8_t staircase[25];
    CHECK(dm_expand(ramp_stream, sizeof ramp_stream, staircase, sizeof staircase) == DM_OK);
    CHECK(memcmp(staircase, ramp_staircase, sizeof staircase) == 0);

    /* Nothing to read: no stream, and a staircase of the starting level. */
    CHECK(dm_pack(NULL, 0, NULL, 0) == DM_OK);
    CHECK(dm_pack(ramp, 7, NULL, 0) == DM_OK);
    /* Something other than 0 stands here first, so the 0 found afterwards must come from the call. */
    staircase[0] = UNTOUCHED;
    CHECK(dm_expand(NULL, 0, staircase, 1) == DM_OK && staircase[0] == 0);
}

/* The least-squares stream of the worked example: E falls from 72 to 48. */
static void test_best_and_measure(void) {
    /* As levels these bytes run 1 2 3 4 5 6 7 6, then 5 4 3 2 1 0 -1 0, then 1 2 3 4 3 4 3 4.
       Their squared errors add up to 8 + 32 + 8 = 48: leaving the fives early costs less than
       meeting the -2s late. */
    static const uint8_t best_stream[3] = {0x7F, 0x80, 0xAF};
    uint8_t work[2048];
    uint8_t stream[3];
    CHECK(dm_best_work_length(sizeof ramp) <= sizeof work);
    CHECK(dm_best(ramp, sizeof ramp, stream, sizeof stream, work, sizeof work) == DM_OK);
    CHECK(memcmp(stream, best_stream, sizeof stream) == 0);

    int8_t staircase[25];
    dm_quality quality;
    CHECK(dm_expand(stream, sizeof stream, staircase, sizeof staircase) == DM_OK);
    CHECK(dm_measure(ramp, sizeof ramp, staircase, sizeof staircase, &quality) == DM_OK);
    /* Only the 24 coded samples count. Their squares are 140 for the climb, 100 for the fives, 16
       for the -2s and 72 for the threes, 328 in all. */
    CHECK(quality.compared == 24 && quality.error_energy == 48 && quality.signal_energy == 328);
    CHECK(dm_measure(ramp, sizeof ramp, ramp_staircase, sizeof ramp_staircase, &quality) == DM_OK);
    /* Levels 3, 2, 1, 0 miss the four -2s by 5, 4, 3, 2, and level 1 misses the first 3 after them
       by 2. These five misses of more than one step are the overloaded ones. */
    CHECK(quality.error_energy == 72 && quality.overloaded == 5 && quality.largest_gap == 5);
    CHECK(quality.snr_db > 6.585 && quality.snr_db < 6.586);

    memset(stream, UNTOUCHED, sizeof stream);
    CHECK(dm_best(ramp, sizeof ramp, stream, sizeof stream, work, dm_best_work_length(sizeof ramp) - 1) ==
              DM_WORK_TOO_SMALL &&
          all_untouched(stream, sizeof stream));
    CHECK(dm_best(ramp, sizeof ramp, stream, sizeof stream, NULL, sizeof work) == DM_NULL_POINTER);
    CHECK(dm_best(ramp, 7, NULL, 0, NULL, 0) == DM_OK && dm_best_work_length(7) == 0);
    CHECK(dm_measure(ramp, sizeof ramp, staircase, 24, &quality) == DM_LENGTHS_MISMATCH);
    /* One level is what 7 samples expand to, yet it is refused as well, because no sample was
       coded and there is nothing to compare. */
    CHECK(dm_measure(ramp, 7, staircase, 1, &quality) == DM_LENGTHS_MISMATCH);
}

/* Counts a reporting search's tries, each one more than the last. */
struct told_tries {
    unsigned count;
    /* Must start as 1; count_try can only clear it, so one report out of order stays visible to
       the end. */
    int in_order;
};

/* The search calls this with a told_tries as context. As count starts at 0, the first report must
   be 1, and a number skipped or repeated clears in_order. */
static void count_try(void* context, unsigned tries) {
    struct told_tries* told = (struct told_tries*)context;
    told->in_order = told->in_order && tries == told->count + 1;
    told->count = tries;
}

/* The ramp as a recording at full scale. */
static void ramp_recording(float recording[25]) {
    for (size_t k = 0; k < 25; ++k) {
        /* Dividing by a power of two is exact in a float: 7 becomes 0.0546875, so no rounding
           comes between the ramp and the recording. */
        recording[k] = (float)ramp[k] / 128.0F;
    }
}

/* C lets any int through as a method, which C++ could not even hold. */
static void test_recordings_from_c(void) {
    float recording[25];
    ramp_recording(recording);
    uint8_t work[4096];
    uint8_t stream[3];
    dm_search_result result;
    CHECK(dm_search_work_length(25, DM_METHOD_RECORDING) <= sizeof work);
    CHECK(dm_search(recording, 25, DM_METHOD_RECORDING, stream, sizeof stream, work, sizeof work, &result) == DM_OK);
    CHECK(result.tries >= 2 && result.tries <= DM_SEARCH_MOST_TRIES && result.tried_gains[0] == DM_NO_GAIN);
    uint8_t reported[3];
    dm_search_result reported_result;
    struct told_tries told = {0, 1};
    CHECK(dm_search_reporting(recording, 25, DM_METHOD_RECORDING, reported, sizeof reported, work, sizeof work,
                              &reported_result, count_try, &told) == DM_OK);
    /* Reporting must not change the search: as many reports as tries, and the same gain and stream
       as dm_search gave. */
    CHECK(told.in_order && told.count == result.tries && reported_result.tries == result.tries &&
          reported_result.gain == result.gain && memcmp(reported, stream, sizeof stream) == 0);
    /* A caller written for 1.2 names DM_METHOD_SAMPLES by its old name. */
    uint8_t by_old_name[3];
    uint8_t by_new_name[3];
    CHECK(dm_encode_work_length(25, DM_METHOD_BEST) == dm_encode_work_length(25, DM_METHOD_SAMPLES) &&
          dm_encode_recording(recording, 25, -24, DM_METHOD_BEST, by_old_name, sizeof by_old_name, work, sizeof work,
                              NULL) == DM_OK &&
          dm_encode_recording(recording, 25, -24, DM_METHOD_SAMPLES, by_new_name, sizeof by_new_name, work, sizeof work,
                              NULL) == DM_OK &&
          memcmp(by_old_name, by_new_name, sizeof by_new_name) == 0);
    memset(stream, UNTOUCHED, sizeof stream);
    const int strays[] = {-1, 3, 99};
    for (size_t i = 0; i < sizeof strays / sizeof strays[0]; ++i) {
        CHECK(dm_search(recording, 25, (dm_method)strays[i], stream, sizeof stream, work, sizeof work, &result) ==
              DM_BAD_METHOD);
        CHECK(dm_search_reporting(recording, 25, (dm_method)strays[i], stream, sizeof stream, work, sizeof work,
                                  &result, count_try, &told) == DM_BAD_METHOD);
        CHECK(dm_encode_recording(recording, 25, 0, (dm_method)strays[i], stream, sizeof stream, work, sizeof work,
                                  NULL) == DM_BAD_METHOD);
        CHECK(dm_encode_work_length(25, (dm_method)strays[i]) == 0 &&
              dm_search_work_length(25, (dm_method)strays[i]) == 0);
    }
    /* A refused search that reported even its first try would have set told.count to 1, while the
       accepted search was checked above to take at least 2 tries. */
    CHECK(all_untouched(stream, sizeof stream) && told.count == result.tries);
}

/* The search in rounds of four, each given back last first, in a state at
 * an odd address: dm_search's gain, tries and stream. */
static void test_search_in_rounds_from_c(void) {
    float recording[25];
    ramp_recording(recording);
    uint8_t work[4096];
    uint8_t searched[3];
    dm_search_result result;
    CHECK(dm_search(recording, 25, DM_METHOD_RECORDING, searched, sizeof searched, work, sizeof work, &result) ==
          DM_OK);
    const size_t state_length = dm_search_state_length();
    /* malloc gives an aligned address, so with one spare byte the state can start at memory + 1,
       which is odd. */
    uint8_t* memory = malloc(state_length + 1);
    CHECK(memory != NULL);
    /* CHECK only counts the failure, so the test has to leave by itself before it uses the
       pointer. */
    if (memory == NULL) {
        return;
    }
    void* state = memory + 1;
    CHECK(dm_search_begin(state, state_length) == DM_OK);
    /* The search state is given gains and qualities, not streams, so the caller has to keep the
       best stream itself. */
    uint8_t kept[3] = {0};
    int gains[4];
    unsigned count = 0;
    /* Every gain of a round is given back before the next round is asked for. A round without
       gains ends the search. */
    while (dm_search_round(state, state_length, gains, 4, &count) == DM_OK && count > 0) {
        uint8_t streams[4][3];
        /* The test comes before the decrement, so the body sees 3, 2, 1, 0 for a full round and
           not the value an unsigned i wraps to. */
        for (unsigned i = count; i-- > 0;) {
            dm_recording_quality quality;
            CHECK(dm_encode_recording(recording, 25, gains[i], DM_METHOD_RECORDING, streams[i], sizeof streams[i], work,
                                      sizeof work, &quality) == DM_OK);
            CHECK(dm_search_give(state, state_length, gains[i], &quality) == DM_OK);
        }
        dm_search_result so_far;
        CHECK(dm_search_found(state, state_length, &so_far) == DM_OK);
        /* If the best gain so far came from an earlier round, no gain matches here and `kept`
           stays as it is. */
        for (unsigned i = 0; i < count; ++i) {
            if (gains[i] == so_far.gain) {
                memcpy(kept, streams[i], sizeof kept);
            }
        }
    }
    dm_search_result found;
    CHECK(count == 0 && dm_search_found(state, state_length, &found) == DM_OK);
    /* The whole tried_gains array is compared, entries past `tries` too, so both ways must fill it
       alike although the gains came back in reverse. */
    CHECK(found.gain == result.gain && found.tries == result.tries &&
          memcmp(found.tried_gains, result.tried_gains, sizeof found.tried_gains) == 0 &&
          memcmp(kept, searched, sizeof kept) == 0);
    free(memory);
}

static void test_streaming_one_byte_at_a_time(void) {
    dm_encoder encoder;
    dm_encoder_init(&encoder);
    uint8_t stream[3];
    size_t stored = 0;
    for (size_t i = 0; i < sizeof ramp; ++i) {
        size_t written = 99;
        /* The room shrinks with each byte stored. At the 25th sample it is 0, which is enough
           because that sample completes no byte. */
        CHECK(dm_encoder_write(&encoder, &ramp[i], 1, stream + stored, sizeof stream - stored, &written) == DM_OK);
        CHECK(written == ((i + 1) % 8 == 0 ? 1U : 0U));
        /* A 99 left by a refused call is not added, as it would move stream + stored far outside
           the array. */
        stored += written <= 1 ? written : 0;
    }
    size_t uncoded = 99;
    CHECK(dm_encoder_end(&encoder, &uncoded) == DM_OK && uncoded == 1);
    CHECK(stored == 3 && memcmp(stream, ramp_stream, sizeof stream) == 0);

    dm_decoder decoder;
    dm_decoder_init(&decoder);
    int8_t staircase[25];
    size_t levels = 0;
    for (size_t k = 0; k < sizeof ramp_stream; ++k) {
        size_t written = 99;
        CHECK(dm_decoder_write(&decoder, &ramp_stream[k], 1, staircase + levels, sizeof staircase - levels, &written) ==
              DM_OK);
        /* The first write puts the starting level before its eight: 9 + 8 + 8 = 25. */
        CHECK(written == (k == 0 ? 9U : 8U));
        levels += written <= 9 ? written : 0;
    }
    size_t ending = 99;
    CHECK(dm_decoder_end(&decoder, NULL, 0, &ending) == DM_OK && ending == 0);
    CHECK(levels == 25 && memcmp(staircase, ramp_staircase, sizeof staircase) == 0);

    /* Ended states start again; an empty stream still has its starting
     * level, written by the end. */
    CHECK(dm_encoder_write(&encoder, ramp, 8, stream, 1, &stored) == DM_OK && stored == 1 && stream[0] == 0xFD);
    staircase[0] = UNTOUCHED;
    CHECK(dm_decoder_end(&decoder, staircase, 1, &ending) == DM_OK && ending == 1 && staircase[0] == 0);
}

static void test_refusals_write_nothing(void) {
    uint8_t stream[3];
    memset(stream, UNTOUCHED, sizeof stream);
    CHECK(dm_pack(ramp, sizeof ramp, stream, 2) == DM_OUTPUT_TOO_SMALL && all_untouched(stream, sizeof stream));
    int8_t staircase[25];
    memset(staircase, UNTOUCHED, sizeof staircase);
    CHECK(dm_expand(ramp_stream, 3, staircase, 24) == DM_OUTPUT_TOO_SMALL &&
          all_untouched(staircase, sizeof staircase));

    CHECK(dm_pack(NULL, 8, stream, 1) == DM_NULL_POINTER);
    CHECK(dm_pack(ramp, 8, NULL, 1) == DM_NULL_POINTER);
    CHECK(dm_expand(NULL, 1, staircase, 9) == DM_NULL_POINTER);
    CHECK(dm_expand(ramp_stream, 1, NULL, 9) == DM_NULL_POINTER && all_untouched(staircase, sizeof staircase));
    /* Only three bytes stand behind this length, so the call must refuse it before it reads the
       stream. */
    CHECK(dm_expand(ramp_stream, (SIZE_MAX - 1) / 8 + 1, staircase, sizeof staircase) == DM_TOO_LONG);

    uint8_t shared[16] = {0};
    /* Nine levels would cover shared[0] to shared[8], with the stream byte at shared[4] among
       them. In the next call the two stream bytes would fall on samples 14 and 15. */
    CHECK(dm_expand(shared + 4, 1, (int8_t*)shared, 9) == DM_BUFFERS_OVERLAP);
    CHECK(dm_pack((const int8_t*)shared, 16, shared + 14, 2) == DM_BUFFERS_OVERLAP);

    /* A streaming write refused for room leaves its state as it was, so that
     * the same write with room gives the same byte. */
    dm_encoder encoder;
    dm_encoder_init(&encoder);
    size_t written = 0;
    CHECK(dm_encoder_write(&encoder, ramp, 7, NULL, 0, &written) == DM_OK && written == 0);
    const dm_encoder before = encoder;
    written = 99;
    CHECK(dm_encoder_write(&encoder, ramp + 7, 1, stream, 0, &written) == DM_OUTPUT_TOO_SMALL && written == 99 &&
          memcmp(&before, &encoder, sizeof encoder) == 0 && all_untouched(stream, sizeof stream));
    CHECK(dm_encoder_write(&encoder, ramp + 7, 1, stream, 1, &written) == DM_OK && written == 1 && stream[0] == 0xFD);
    CHECK(dm_encoder_write(NULL, ramp, 1, stream, 1, &written) == DM_NULL_POINTER);
    CHECK(dm_encoder_write(&encoder, ramp, 1, stream, 1, NULL) == DM_NULL_POINTER);
    CHECK(dm_encoder_end(&encoder, NULL) == DM_NULL_POINTER);

    dm_decoder decoder;
    memset(&decoder, 0, sizeof decoder); /* as good as init */
    written = 99;
    CHECK(dm_decoder_end(&decoder, staircase, 0, &written) == DM_OUTPUT_TOO_SMALL && written == 99 &&
          all_untouched(staircase, sizeof staircase));
    CHECK(dm_decoder_end(&decoder, NULL, 1, &written) == DM_NULL_POINTER);
    /* One byte needs 9 levels here, since the starting level is still owed. The refusals must not
       use it up, which the next call shows by giving all 9. */
    CHECK(dm_decoder_write(&decoder, ramp_stream, 1, staircase, 8, &written) == DM_OUTPUT_TOO_SMALL &&
          all_untouched(staircase, sizeof staircase));
    CHECK(dm_decoder_write(&decoder, ramp_stream, 1, staircase, 9, &written) == DM_OK && written == 9 &&
          memcmp(staircase, ramp_staircase, 9) == 0);
}

static void test_damaged_states_are_refused(void) {
    dm_encoder encoders[4];
    for (size_t i = 0; i < 4; ++i) {
        dm_encoder_init(&encoders[i]);
    }
    encoders[0].code_count = 8;
    encoders[1].reserved = 1;
    encoders[2].code_count = 1; /* a code above those taken */
    encoders[2].codes = 0x02;
    /* One waiting code goes with an odd level, so this keeps the parity right and leaves the stray
       bit in `codes` as the only fault. */
    encoders[2].level = 1;
    encoders[3].level = 1; /* a level that an even count of moves cannot reach */
    for (size_t i = 0; i < 4; ++i) {
        /* 16 samples make 2 bytes, so lack of room cannot be the reason for the refusal. */
        uint8_t stream[2];
        memset(stream, UNTOUCHED, sizeof stream);
        size_t written = 99;
        CHECK(dm_encoder_write(&encoders[i], ramp, 16, stream, sizeof stream, &written) == DM_BAD_STATE &&
              written == 99 && all_untouched(stream, sizeof stream));
        CHECK(dm_encoder_end(&encoders[i], &written) == DM_BAD_STATE && written == 99);
    }

    dm_decoder decoders[3];
    for (size_t i = 0; i < 3; ++i) {
        dm_decoder_init(&decoders[i]);
    }
    decoders[0].started = 2;
    decoders[1].level = 5; /* a level before the first code */
    decoders[2].started = 1;
    decoders[2].reserved[1] = 1;
    for (size_t i = 0; i < 3; ++i) {
        int8_t staircase[9];
        memset(staircase, UNTOUCHED, sizeof staircase);
        size_t written = 99;
        CHECK(dm_decoder_write(&decoders[i], ramp_stream, 1, staircase, sizeof staircase, &written) == DM_BAD_STATE &&
              written == 99 && all_untouched(staircase, sizeof staircase));
        CHECK(dm_decoder_end(&decoders[i], staircase, sizeof staircase, &written) == DM_BAD_STATE && written == 99 &&
              all_untouched(staircase, sizeof staircase));
    }
}

static void test_every_status_has_its_own_text(void) {
    /* A status missing from this list goes unchecked, and one listed twice fails when its text is
       compared with itself. */
    const dm_status statuses[] = {
        DM_OK,         DM_NULL_POINTER,   DM_OUTPUT_TOO_SMALL, DM_TOO_LONG,   DM_BUFFERS_OVERLAP,
        DM_BAD_STATE,  DM_WORK_TOO_SMALL, DM_LENGTHS_MISMATCH, DM_NOT_FINITE, DM_BAD_GAIN,
        DM_BAD_METHOD, DM_TOO_SHORT,      DM_OUT_OF_TURN};
    const size_t count = sizeof statuses / sizeof statuses[0];
    for (size_t i = 0; i < count; ++i) {
        const char* text = dm_status_text(statuses[i]);
        CHECK(text != NULL && text[0] != '\0');
        for (size_t j = 0; j < i && text != NULL; ++j) {
            const char* other = dm_status_text(statuses[j]);
            CHECK(other != NULL && strcmp(text, other) != 0);
        }
    }
    /* C lets any int through as a status. */
    const int strays[] = {-1, 13, 99};
    for (size_t i = 0; i < sizeof strays / sizeof strays[0]; ++i) {
        const char* text = dm_status_text((dm_status)strays[i]);
        CHECK(text != NULL && strcmp(text, "Unknown status.") == 0);
    }
}

int main(void) {
    test_version();
    test_lengths();
    test_whole_buffers();
    test_best_and_measure();
    test_recordings_from_c();
    test_search_in_rounds_from_c();
    test_streaming_one_byte_at_a_time();
    test_refusals_write_nothing();
    test_damaged_states_are_refused();
    test_every_status_has_its_own_text();
    /* The count itself would be a poor exit code: POSIX keeps 8 bits of it, so 256 failures would
       read as 0, success. */
    if (failures != 0) {
        printf("%d checks failed\n", failures);
        return 1;
    }
    printf("every check passed\n");
    return 0;
}
