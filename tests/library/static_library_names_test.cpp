// A C++ program whose own functions in dm:: bear the names of the library's
// internal ones links the static library and gets its own functions and the
// library's calls, each as written. Exported, those names would clash.
#include <dmcodec.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace dm {

int pack_paths() { return 7; }

void pack_delta_stream(const std::uint8_t* /*samples*/, std::size_t sample_count, std::uint8_t* packed) {
    packed[0] = static_cast<std::uint8_t>(sample_count);
}

void expand_delta_stream(const std::uint8_t* /*stream*/, std::size_t /*stream_length*/, std::uint8_t* levels) {
    levels[0] = 0x42;
}

}  // namespace dm

int main() {
    const std::int8_t samples[25] = {0, 1, 2, 3, 4, 5, 6, 7, 5, 5, 5, 5, -2, -2, -2, -2, 3, 3, 3, 3, 3, 3, 3, 3, 0};
    std::uint8_t stream[3] = {};
    std::int8_t staircase[25] = {};
    if (dm_pack(samples, sizeof samples, stream, sizeof stream) != DM_OK ||
        dm_expand(stream, sizeof stream, staircase, sizeof staircase) != DM_OK) {
        return 1;
    }
    std::uint8_t own[1] = {};
    std::uint8_t own_levels[1] = {};
    dm::pack_delta_stream(nullptr, 25, own);
    dm::expand_delta_stream(nullptr, 0, own_levels);
    std::printf("library: %02X %02X %02X, last level %d; own: %d %d %02X\n", stream[0], stream[1], stream[2],
                staircase[24], dm::pack_paths(), own[0], own_levels[0]);
    return 0;
}
