/* Reads a sound file with libsndfile and resamples it with libsoxr as dmenc
 * does, or writes one, so that the libraries built for a target can be held
 * to Debian's own:
 *   sound_library_check read FILE RATE SAMPLES
 *     FILE's samples at RATE Hz, as 32-bit floats, into SAMPLES; prints
 *     what libsndfile says of FILE
 *   sound_library_check write FILE RATE FORMAT OUT
 *     FILE's samples at RATE Hz into OUT as FORMAT: wav, aiff, flac,
 *     vorbis, opus or mp3
 *   sound_library_check compare SAMPLES OTHER exact|largest:D|ratio:DB
 *     fails unless OTHER has as many samples as SAMPLES and they are the
 *     same, none further from SAMPLES' than D, or their differences at
 *     least DB decibels below SAMPLES' power
 */
#include <math.h>
#include <sndfile.h>
#include <soxr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const struct {
    const char* name;
    int format;
} formats[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
};

static void fail(const char* what, const char* why) {
    (void)fprintf(stderr, "sound_library_check: %s: %s\n", what, why);
    exit(1);
}

/* FILE's samples, read whole, at RATE Hz by libsoxr's very high quality, as
 * dmenc resamples. */
static float* read_resampled(const char* path, long rate, SF_INFO* info, size_t* count) {
    SNDFILE* sound = sf_open(path, SFM_READ, info);
    if (sound == NULL) {
        fail(path, sf_strerror(NULL));
    }
    size_t frames = 0;
    size_t room = 4096;
    float* samples = malloc(room * (size_t)info->channels * sizeof *samples);
    sf_count_t read = 0;
    while (samples != NULL &&
           (read = sf_readf_float(sound, samples + frames * (size_t)info->channels, (sf_count_t)(room - frames))) > 0) {
        frames += (size_t)read;
        if (frames == room) {
            room *= 2;
            float* grown = realloc(samples, room * (size_t)info->channels * sizeof *samples);
            if (grown == NULL) {
                free(samples);
            }
            samples = grown;
        }
    }
    if (samples == NULL) {
        fail(path, "out of memory");
    }
    if (sf_error(sound) != SF_ERR_NO_ERROR) {
        fail(path, sf_strerror(sound));
    }
    sf_close(sound);

    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t error = NULL;
    soxr_t resampler =
        soxr_create(info->samplerate, (double)rate, (unsigned)info->channels, &error, &io, &quality, NULL);
    if (error != NULL) {
        fail("libsoxr", error);
    }
    const size_t capacity = (size_t)((double)frames * (double)rate / info->samplerate) + 1024;
    float* out = malloc(capacity * (size_t)info->channels * sizeof *out);
    size_t made = 0;
    size_t used = 0;
    size_t done = 0;
    error = soxr_process(resampler, samples, frames, &used, out, capacity, &made);
    /* The input's end, until what the resampler still holds is out. */
    while (error == NULL && made < capacity) {
        error = soxr_process(resampler, NULL, 0, NULL, out + made * (size_t)info->channels, capacity - made, &done);
        if (done == 0) {
            break;
        }
        made += done;
    }
    if (error != NULL) {
        fail("libsoxr", error);
    }
    soxr_delete(resampler);
    free(samples);
    *count = made * (size_t)info->channels;
    return out;
}

static float* read_samples(const char* path, size_t* count) {
    FILE* in = fopen(path, "rb");
    long bytes = -1;
    if (in == NULL || fseek(in, 0, SEEK_END) != 0 || (bytes = ftell(in)) < 0 || fseek(in, 0, SEEK_SET) != 0) {
        fail(path, "cannot be read");
    }
    *count = (size_t)bytes / sizeof(float);
    float* samples = malloc(*count * sizeof *samples + 1);
    if (samples == NULL || fread(samples, sizeof *samples, *count, in) != *count) {
        fail(path, "cannot be read");
    }
    (void)fclose(in);
    return samples;
}

static int compare(const char* path, const char* other_path, const char* rule) {
    size_t count = 0;
    size_t other_count = 0;
    float* samples = read_samples(path, &count);
    float* other = read_samples(other_path, &other_count);
    double largest = 0;
    double power = 0;
    double difference_power = 0;
    for (size_t i = 0; i < count && i < other_count; ++i) {
        const double difference = fabs((double)samples[i] - (double)other[i]);
        largest = difference > largest ? difference : largest;
        power += (double)samples[i] * samples[i];
        difference_power += difference * difference;
    }
    const double ratio = difference_power > 0 ? 10 * log10(power / difference_power) : INFINITY;
    printf("%zu and %zu samples, largest difference %g, differences %.1f dB below the samples\n", count, other_count,
           largest, ratio);
    free(samples);
    free(other);
    int kept = 0;
    if (strcmp(rule, "exact") == 0) {
        kept = largest == 0;
    } else if (strncmp(rule, "largest:", 8) == 0) {
        kept = largest <= strtod(rule + 8, NULL);
    } else if (strncmp(rule, "ratio:", 6) == 0) {
        kept = ratio >= strtod(rule + 6, NULL);
    } else {
        fail(rule, "no such rule");
    }
    return count == other_count && kept ? 0 : 1;
}

int main(int argc, char** argv) {
    const int reading = argc == 5 && strcmp(argv[1], "read") == 0;
    const int writing = argc == 6 && strcmp(argv[1], "write") == 0;
    if (argc == 5 && strcmp(argv[1], "compare") == 0) {
        return compare(argv[2], argv[3], argv[4]);
    }
    if (!reading && !writing) {
        fail("usage", "read FILE RATE SAMPLES | write FILE RATE FORMAT OUT | compare SAMPLES OTHER RULE");
    }
    const long rate = strtol(argv[3], NULL, 10);
    SF_INFO info;
    memset(&info, 0, sizeof info);
    size_t count = 0;
    float* samples = read_resampled(argv[2], rate, &info, &count);
    if (reading) {
        FILE* out = fopen(argv[4], "wb");
        if (out == NULL || fwrite(samples, sizeof *samples, count, out) != count || fclose(out) != 0) {
            fail(argv[4], "cannot be written");
        }
        printf("format 0x%06x, %d Hz, %d channels, %lld frames; %zu samples at %ld Hz\n", (unsigned)info.format,
               info.samplerate, info.channels, (long long)info.frames, count, rate);
    } else {
        int format = 0;
        for (size_t i = 0; i < sizeof formats / sizeof formats[0]; ++i) {
            if (strcmp(argv[4], formats[i].name) == 0) {
                format = formats[i].format;
            }
        }
        if (format == 0) {
            fail(argv[4], "no such format");
        }
        SF_INFO written = {.samplerate = (int)rate, .channels = info.channels, .format = format};
        SNDFILE* sound = sf_open(argv[5], SFM_WRITE, &written);
        if (sound == NULL) {
            fail(argv[5], sf_strerror(NULL));
        }
        const sf_count_t frames = (sf_count_t)(count / (size_t)info.channels);
        if (sf_writef_float(sound, samples, frames) != frames || sf_close(sound) != 0) {
            fail(argv[5], sf_strerror(sound));
        }
    }
    free(samples);
    return 0;
}
