// The package's module that reads a recording: sound_files' reading, as
// dmenc reads, mixes and resamples, with libsndfile and libsoxr. JavaScript
// puts a sound file's bytes in room that dm_js_room gives and takes the
// samples out of the recording read, with what else it tells of the file;
// an instance serves one call.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "batch.h"
#include "sound_io.h"

namespace {

dm::sound::Recording last;
std::string failure;

}  // namespace

extern "C" {

// Room for `length` bytes; null when there is none.
__attribute__((export_name("dm_js_room"))) void* dm_js_room(std::size_t length) {
    return std::malloc(length == 0 ? 1 : length);
}

// Reads the recording of the sound file in `bytes`, mono at `rate` (one
// channel alone, counted from 1, or 0 for their mean). True with its
// samples at dm_js_samples; false with the reason at dm_js_failure.
__attribute__((export_name("dm_js_read"))) bool dm_js_read(const std::uint8_t* bytes, std::size_t length, long rate,
                                                           int channel) {
    last = {};
    failure.clear();
    std::atomic<double> progress{0};
    try {
        last = dm::sound::read_recording(bytes, length, {rate, channel}, progress);
        return true;
    } catch (const dm::sound::Failure& reason) {
        failure = reason.what();
        return false;
    }
}

__attribute__((export_name("dm_js_samples"))) const float* dm_js_samples() { return last.samples.data(); }

__attribute__((export_name("dm_js_sample_count"))) std::size_t dm_js_sample_count() { return last.samples.size(); }

__attribute__((export_name("dm_js_failure"))) const char* dm_js_failure() { return failure.c_str(); }

__attribute__((export_name("dm_js_source_rate"))) long dm_js_source_rate() { return last.source_rate; }

// Frames that the header says and the file lacks, and libsndfile's reason
// where it stopped with an error, as dmenc warns of them.
__attribute__((export_name("dm_js_missing_frames"))) double dm_js_missing_frames() {
    return static_cast<double>(last.missing_frames);
}

__attribute__((export_name("dm_js_stop_reason"))) const char* dm_js_stop_reason() { return last.stop_reason.c_str(); }

}  // extern "C"
