#pragma once

#include <sndfile.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dmcodec.h"

namespace dm::sound {

// The most bytes taken from an input that is not a regular file (a pipe, a
// device), which says nothing of its length.
constexpr std::int64_t most_unsized_bytes = std::int64_t{1} << 32;

// An input opened and identified before any library reads it, so that a
// missing file, a directory or an empty file is called what it is.
class Input {
public:
    // A `seekable` input that is not a regular file (standard input, a pipe)
    // is first taken whole into a temporary file, as libsndfile cannot read
    // every format from a pipe; so is a regular file that tells no length.
    // Throws Failure.
    Input(const std::string& name, bool seekable);
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();

    std::FILE* stream() const { return stream_; }
    // Bytes in the file, or -1 when it cannot be told.
    std::int64_t length() const { return length_; }

private:
    void hold_whole();

    std::FILE* stream_ = nullptr;
    bool owned_ = false;
    std::int64_t length_ = -1;
};

// How a recording is taken.
struct Reading {
    long rate = 0;    // the playing rate
    int channel = 0;  // counted from 1; 0 for the mean of them all
};

// A recording as the library takes it: mono, at the playing rate.
struct Recording {
    std::vector<float> samples;
    long source_rate = 0;
    int channels = 0;
    std::int64_t missing_frames = 0;  // of what the header says
    std::string stop_reason;          // libsndfile's, when it stopped with an error
    // Of the mean of several channels, and the mean of the channels' own: a
    // mix far below them is channels that cancel.
    double mix_energy = 0;
    double channel_energy = 0;
};

// Decodes the input with libsndfile and resamples it with libsoxr when its
// rate is not the playing rate, in pieces. Throws Failure with the
// libraries' words.
Recording read_recording(const Input& input, const Reading& reading, std::atomic<double>& progress);
// The same from a sound file's bytes in memory, read where they lie.
Recording read_recording(const std::uint8_t* bytes, std::size_t length, const Reading& reading,
                         std::atomic<double>& progress);

// A stream that libsndfile reads or writes through the program's calls,
// with the system's error of the first of them that failed.
struct SoundStream {
    std::FILE* file;
    int error = 0;
};

// The libsndfile format that a staircase takes in a file of this name: by
// its extension, WAV for "-" and names without one, at the rate. Of the
// encodings that libsndfile writes there and reads back as long as written,
// the first that gives the levels back exactly, signed 8-bit where the format
// has it, else the first lossy one. Throws UsageError for an extension that
// libsndfile writes no format of, or a rate at which it writes none.
int staircase_format(const std::string& name, long rate);

// Writes a staircase, the levels of a delta stream given in pieces, as
// mono sound at the rate: each level as the 16-bit integer level * 256, so
// that 8-bit formats take it exactly. A WAV file of a stream known to
// outgrow the 32-bit sizes of WAV is RF64. Throws Failure, before writing
// anything of it, for a piece of stream whose levels pass what the sizes of
// the format count.
class StaircaseWriter {
public:
    // `output` is the name that messages show; `stream_bytes`, the length of
    // the whole stream where it is known. Throws Failure.
    StaircaseWriter(std::FILE* file, std::string output, long rate, int format,
                    std::optional<std::uint64_t> stream_bytes);
    StaircaseWriter(const StaircaseWriter&) = delete;
    StaircaseWriter& operator=(const StaircaseWriter&) = delete;
    ~StaircaseWriter();

    void write(const std::uint8_t* stream, std::size_t length);
    // Ends the staircase and closes the sound file; returns the levels written.
    std::uint64_t finish();

private:
    void write_levels(const std::int8_t* levels, std::size_t count);
    [[noreturn]] void fail(const std::string& reason) const;

    SoundStream stream_;
    std::string output_;
    int format_;
    SNDFILE* file_ = nullptr;
    dm_decoder decoder_{};
    std::uint64_t taken_ = 0;  // stream bytes
    std::uint64_t written_ = 0;
};

}  // namespace dm::sound
