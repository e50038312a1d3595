/* round_trip SAMPLES STREAM STAIRCASE: packs a sample file into a delta
 * stream and expands that into its staircase, as DMPACK and DMEXPAND do. */
#include <dmcodec.h>
#include <stdio.h>
#include <stdlib.h>

/* Returns 1 only if the file opened, took all the bytes and closed without error. The result of
   fclose counts because buffered bytes may leave the program only then, so a full disk can show up
   after fwrite has succeeded. */
static int write_file(const char* path, const void* bytes, size_t length) {
    FILE* file = fopen(path, "wb");
    int ok = file != NULL && fwrite(bytes, 1, length, file) == length;
    if (file != NULL && fclose(file) != 0) {
        ok = 0;
    }
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        printf("usage: round_trip SAMPLES STREAM STAIRCASE\n");
        return 2;
    }
    FILE* input = fopen(argv[1], "rb");
    static int8_t samples[1 << 16];
    const size_t sample_count = input != NULL ? fread(samples, 1, sizeof samples, input) : 0;
    /* Only a read that comes up short sets the end-of-file mark, so feof tells that the whole file
       is in the buffer; ferror tells a failed read from a short one. */
    if (input == NULL || ferror(input) || !feof(input)) {
        printf("cannot read %s, or it is longer than 64 KiB\n", argv[1]);
        return 1;
    }
    fclose(input);

    const size_t stream_length = dm_packed_length(sample_count);
    size_t staircase_length = 0;
    dm_status status = dm_expanded_length(stream_length, &staircase_length);
    /* Fewer than 8 samples pack into 0 bytes, and malloc(0) may return NULL; the extra byte keeps
       that from looking like a lack of memory. */
    uint8_t* stream = malloc(stream_length + 1);
    int8_t* staircase = malloc(staircase_length);
    if (status == DM_OK && (stream == NULL || staircase == NULL)) {
        printf("no memory\n");
        return 1;
    }
    if (status == DM_OK) {
        status = dm_pack(samples, sample_count, stream, stream_length);
    }
    if (status == DM_OK) {
        status = dm_expand(stream, stream_length, staircase, staircase_length);
    }
    if (status != DM_OK) {
        printf("%s\n", dm_status_text(status));
        return 1;
    }
    if (!write_file(argv[2], stream, stream_length) || !write_file(argv[3], staircase, staircase_length)) {
        printf("cannot write the output\n");
        return 1;
    }
    printf("dmcodec %s: %u samples, %u stream bytes, %u levels\n", dm_version_string(), (unsigned)sample_count,
           (unsigned)stream_length, (unsigned)staircase_length);
    free(stream);
    free(staircase);
    return 0;
}
