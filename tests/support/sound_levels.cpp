// Reads a sound file through libsndfile, as players that use it do: its mono
// samples as 16-bit little-endian integers on standard output, and its rate
// and the frames its header counts on standard error.
#include <sndfile.h>

#include <cstdio>
#include <vector>

#include "system.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: sound_levels FILE\n", stderr);
        return 2;
    }
    dm::sys::binary_standard_streams();
    SF_INFO info{};
    SNDFILE* sound = sf_open(argv[1], SFM_READ, &info);
    if (sound == nullptr) {
        (void)std::fprintf(stderr, "%s\n", sf_strerror(nullptr));
        return 1;
    }
    (void)std::fprintf(stderr, "%d Hz, %d channels, %lld frames\n", info.samplerate, info.channels,
                       static_cast<long long>(info.frames));
    std::vector<short> samples(std::size_t{1} << 16);
    sf_count_t count = 0;
    while ((count = sf_read_short(sound, samples.data(), static_cast<sf_count_t>(samples.size()))) > 0) {
        for (sf_count_t k = 0; k < count; ++k) {
            const auto value = static_cast<unsigned short>(samples[static_cast<std::size_t>(k)]);
            (void)std::putchar(value & 0xFF);
            (void)std::putchar(value >> 8);
        }
    }
    const int error = sf_error(sound);
    sf_close(sound);
    return error == SF_ERR_NO_ERROR && std::fflush(stdout) == 0 ? 0 : 1;
}
