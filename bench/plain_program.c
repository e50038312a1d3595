/* The programs as plain C would write them, for the batch benchmark: open
   both files, measure, read, convert with the test suite's reference loops,
   write, close. Built once as plain_pack (with the size line) and once as
   plain_expand. */
#include <stdio.h>
#include <stdlib.h>

#include "reference_loops.h"

static int convert(FILE* input, FILE* output) {
    if (fseek(input, 0, SEEK_END) != 0) {
        return 1;
    }
    const long length = ftell(input);
    if (length < 0 || fseek(input, 0, SEEK_SET) != 0) {
        return 1;
    }
#if defined(PLAIN_PACK)
    const size_t output_length = (size_t)length / 8;
#else
    const size_t output_length = 8 * (size_t)length + 1;
#endif
    unsigned char* in = malloc((size_t)length + 1);
    unsigned char* out = malloc(output_length + 1);
    int status = 1;
    if (in != NULL && out != NULL && fread(in, 1, (size_t)length, input) == (size_t)length) {
#if defined(PLAIN_PACK)
        status = printf("Size: %ld\n", length) < 0;
        reference_pack(in, (size_t)length, out);
#else
        status = 0;
        reference_expand(in, (size_t)length, out);
#endif
        status |= fwrite(out, 1, output_length, output) != output_length;
    }
    free(in);
    free(out);
    return status;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        return 1;
    }
    FILE* input = fopen(argv[1], "rb");
    if (input == NULL) {
        return 1;
    }
    FILE* output = fopen(argv[2], "wb");
    if (output == NULL) {
        (void)fclose(input);
        return 1;
    }
    int status = convert(input, output);
    status |= fclose(input) != 0;
    status |= fclose(output) != 0;
    return status;
}
