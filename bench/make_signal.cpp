// Writes a reproducible sample file: make_signal <kind> <bytes> <file>.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "signals.h"

int main(int argc, char** argv) {
    const std::optional<bench::Signal> signal = argc == 4 ? bench::signal_named(argv[1]) : std::nullopt;
    char* end = nullptr;
    const unsigned long long length = argc == 4 ? std::strtoull(argv[2], &end, 10) : 0;
    // The signal is tested first: with a wrong argument count it is empty, and the null end is
    // never read. A length such as 12x is refused, while 0 makes an empty file.
    if (!signal || end == argv[2] || *end != '\0') {
        (void)std::fprintf(stderr, "usage: make_signal audio|uniform|extremes <bytes> <file>\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    bench::SignalGenerator generator(*signal, 20261222);
    std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
    // One generator serves all chunks, so the signal runs on across them: 2,500,000 bytes are
    // written as 1,048,576 twice and then 402,848.
    for (unsigned long long written = 0; written < length;) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<unsigned long long>(chunk.size(), length - written));
        generator.fill(chunk.data(), count);
        if (std::fwrite(chunk.data(), 1, count, file) != count) {
            std::perror(argv[3]);
            return 1;
        }
        written += count;
    }
    // Closing flushes what is still buffered, so a full disk may show only here.
    if (std::fclose(file) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
