/* The programs as the plainest C would write them, for the batch benchmark:
   open both files, measure, read, convert with the test suite's reference
   loops, write, close. Built once as plain_pack (with the size line) and once
   as plain_expand. No checks beyond what keeps it from crashing. */
#include <stdio.h>
#include <stdlib.h>

#include "reference_loops.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        return 1;
    }
    FILE* input = fopen(argv[1], "rb");
    FILE* output = input != NULL ? fopen(argv[2], "wb") : NULL;
    if (output == NULL) {
        return 1;
    }
    fseek(input, 0, SEEK_END);
    const long length = ftell(input);
    fseek(input, 0, SEEK_SET);
#if defined(PLAIN_PACK)
    const size_t output_length = (size_t)length / 8;
#else
    const size_t output_length = 8 * (size_t)length + 1;
#endif
    unsigned char* in = malloc(length > 0 ? (size_t)length : 1);
    unsigned char* out = malloc(output_length);
    if (in == NULL || out == NULL || fread(in, 1, (size_t)length, input) != (size_t)length) {
        return 1;
    }
#if defined(PLAIN_PACK)
    printf("Size: %ld\n", length);
    reference_pack(in, (size_t)length, out);
#else
    reference_expand(in, (size_t)length, out);
#endif
    fwrite(out, 1, output_length, output);
    fclose(input);
    return fclose(output) != 0;
}
