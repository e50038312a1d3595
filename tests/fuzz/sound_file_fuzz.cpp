// dmenc's reading of any bytes as a sound file: libsndfile decodes them from
// memory, the channels are mixed or one is taken, libsoxr resamples them to
// one of dmenc's rates, and the gain search encodes them. A file that cannot
// be read is refused with a Failure; nothing crashes, hangs or leaks, and
// what is read is a recording that the search takes.
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "batch.h"
#include "dmcodec.h"
#include "fuzz_support.h"
#include "sound_io.h"

namespace {

// The input: this byte, then the file.
struct Choice {
    long rate;
    int channel;  // 0: the mean of the channels
    dm_method method;
};

Choice choice_of(std::uint8_t selector) {
    constexpr long rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
    constexpr dm_method methods[] = {DM_METHOD_PACK, DM_METHOD_SAMPLES, DM_METHOD_RECORDING, DM_METHOD_PACK};
    return {rates[selector % 8], selector / 8 % 4, methods[selector / 32 % 4]};
}

// Samples a run may make: a few bytes whose header says 1 Hz make a recording
// of millions of samples at 96000 Hz, which is right but slow. As many as
// this take the resampler's output in several pieces.
constexpr double most_samples = 1 << 18;
// The least-squares searches of more take seconds here; DMPACK's rule
// searches them, and the recording fuzzer tries every method.
constexpr std::size_t most_searched_by_any_method = 1 << 15;

// What libsndfile's header says, to leave out a file too long at the rate
// before it is read; 0 frames for a file that it does not open.
struct Memory {
    const std::uint8_t* bytes;
    sf_count_t length;
    sf_count_t at;

    static Memory& of(void* data) { return *static_cast<Memory*>(data); }
    static sf_count_t length_of(void* data) { return of(data).length; }
    static sf_count_t tell(void* data) { return of(data).at; }
    static sf_count_t seek(sf_count_t offset, int whence, void* data) {
        Memory& memory = of(data);
        const sf_count_t to = offset + (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? memory.at : memory.length);
        if (to < 0 || to > memory.length) {
            return -1;
        }
        return memory.at = to;
    }
    static sf_count_t read(void* bytes, sf_count_t count, void* data) {
        Memory& memory = of(data);
        const sf_count_t taken = std::min(count, memory.length - memory.at);
        std::copy_n(memory.bytes + memory.at, taken, static_cast<std::uint8_t*>(bytes));
        memory.at += taken;
        return taken;
    }
    static sf_count_t write(const void* /*bytes*/, sf_count_t /*count*/, void* /*data*/) { return 0; }
};

SF_INFO header_of(const std::uint8_t* bytes, std::size_t length) {
    SF_VIRTUAL_IO calls = {Memory::length_of, Memory::seek, Memory::read, Memory::write, Memory::tell};
    Memory memory{bytes, static_cast<sf_count_t>(length), 0};
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&calls, SFM_READ, &info, &memory);
    if (sound == nullptr) {
        return SF_INFO{};
    }
    sf_close(sound);
    return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PlacedBytes input(data, size, 0);
    const Choice choice = choice_of(size > 0 ? data[0] : 0);
    // Never null, as libFuzzer gives it; the replay of an empty file would.
    static const std::uint8_t nothing = 0;
    const std::uint8_t* const file = size > 0 ? data + 1 : &nothing;
    const std::size_t length = size > 0 ? size - 1 : 0;
    const SF_INFO header = header_of(file, length);
    if (header.samplerate > 0 &&
        static_cast<double>(header.frames) * static_cast<double>(choice.rate) / header.samplerate > most_samples) {
        return 0;
    }

    std::atomic<double> progress{0};
    dm::sound::Recording recording;
    try {
        recording = dm::sound::read_recording(file, length, {choice.rate, choice.channel}, progress);
    } catch (const dm::sound::Failure&) {
        return 0;
    }
    if (!(progress >= 0 && progress <= 0.5)) {
        fuzz::fail("read_recording", input, "progress at " + std::to_string(progress));
    }
    if (recording.source_rate <= 0 || recording.channels <= 0 || recording.missing_frames < 0) {
        fuzz::fail("read_recording", input,
                   "read at " + std::to_string(recording.source_rate) + " Hz with " +
                       std::to_string(recording.channels) + " channels, " + std::to_string(recording.missing_frames) +
                       " frames missing");
    }

    const std::vector<float>& samples = recording.samples;
    const dm_method method = samples.size() <= most_searched_by_any_method ? choice.method : DM_METHOD_PACK;
    std::vector<std::uint8_t> stream(dm_packed_length(samples.size()));
    std::vector<std::uint8_t> work(dm_search_work_length(samples.size(), method));
    dm_search_result result{};
    const dm_status status = dm_search(samples.data(), samples.size(), method, stream.data(), stream.size(),
                                       work.data(), work.size(), &result);
    // A decoder's floats need not be finite; a recording may be too short.
    if (status != DM_OK && status != DM_NOT_FINITE && status != DM_TOO_SHORT) {
        fuzz::fail("dm_search", input,
                   std::string(dm_status_text(status)) + " of " + std::to_string(samples.size()) + " samples read");
    }
    return 0;
}
