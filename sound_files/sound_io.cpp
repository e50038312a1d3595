#include "sound_io.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <regex>

#include "batch.h"
#include "system.h"

namespace dm::sound {
namespace {

// Frames decoded, and stream bytes expanded, at a time.
constexpr std::size_t piece = std::size_t{1} << 15;

// libsndfile keeps the error of a failed open in one place for the whole
// process: a job reads it before another job's open can change it.
std::mutex open_lock;

SNDFILE* open_sound(std::FILE* file, int mode, SF_INFO& info) {
    const std::lock_guard<std::mutex> guard(open_lock);
    SNDFILE* sound = sf_open_fd(sys::descriptor(file), mode, &info, SF_FALSE);
    if (sound == nullptr) {
        throw Failure(sf_strerror(nullptr));
    }
    return sound;
}

std::string system_words() { return std::strerror(errno); }

// libsndfile fits the frame count of a WAV or AIFF file to the bytes that
// are there, saying what the header said only in its log.
std::int64_t declared_frames(SNDFILE* sound, const SF_INFO& info) {
    std::array<char, 1 << 14> log{};
    sf_command(sound, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const std::string text(log.data());
    static const std::regex aiff_count("Frame count read from 'COMM' chunk \\(([0-9]+)\\)");
    static const std::regex riff_bytes("\ndata *: ([0-9]+) \\(should be [0-9]+\\)");
    static const std::regex riff_frame("Block Align *: ([0-9]+)");
    std::smatch count;
    std::smatch frame;
    if (std::regex_search(text, count, aiff_count)) {
        return std::stoll(count[1]);
    }
    if (std::regex_search(text, count, riff_bytes) && std::regex_search(text, frame, riff_frame) &&
        std::stoll(frame[1]) > 0) {
        return std::stoll(count[1]) / std::stoll(frame[1]);
    }
    return info.frames;
}

struct SoxrDeleter {
    void operator()(soxr* resampler) const { soxr_delete(resampler); }
};

// libsoxr sets up the tables of transforms that all its resamplers share,
// and their locks, on its first use without a lock: two jobs creating their
// first resamplers at once can corrupt them and crash.
std::mutex resampler_lock;

// Resamples in pieces with libsoxr's very high quality recipe.
class Resampler {
public:
    Resampler(long from, long to) : ratio_(static_cast<double>(to) / static_cast<double>(from)) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        soxr_error_t error = nullptr;
        {
            const std::lock_guard<std::mutex> guard(resampler_lock);
            resampler_.reset(
                soxr_create(static_cast<double>(from), static_cast<double>(to), 1, &error, &io, &quality, nullptr));
        }
        if (error != nullptr) {
            throw Failure(std::string("libsoxr: ") + error);
        }
        output_.resize(static_cast<std::size_t>(static_cast<double>(piece) * ratio_) + 64);
    }

    // Appends what `count` samples (none: the end) give.
    void take(const float* samples, std::size_t count, std::vector<float>& out) {
        do {
            std::size_t used = 0;
            std::size_t made = 0;
            const soxr_error_t error = soxr_process(resampler_.get(), samples, count, &used, output_.data(),
                                                    output_.size(), &made);
            if (error != nullptr) {
                throw Failure(std::string("libsoxr: ") + error);
            }
            out.insert(out.end(), output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(made));
            if (samples == nullptr) {
                if (made == 0) {
                    return;
                }
                continue;
            }
            samples += used;
            count -= used;
        } while (count > 0 || samples == nullptr);
    }

private:
    double ratio_;
    std::unique_ptr<soxr, SoxrDeleter> resampler_;
    std::vector<float> output_;
};

struct SoundCloser {
    void operator()(SNDFILE* sound) const { sf_close(sound); }
};

}  // namespace

Input::Input(const std::string& name, bool seekable) {
    std::FILE* opened = name == "-" ? stdin : sys::open_file(name.c_str(), sys::OpenMode::Read);
    if (opened == nullptr) {
        throw Failure("cannot be opened: " + system_words());
    }
    stream_ = opened;
    owned_ = name != "-";
    // libsndfile reads the descriptor from where it stands, which a buffered
    // stream would have moved past what it read ahead.
    (void)std::setvbuf(stream_, nullptr, _IONBF, 0);
    sys::FileInfo info;
    if (!sys::describe_stream(stream_, info)) {
        throw Failure("cannot be told what it is: " + system_words());
    }
    if (info.kind == sys::FileKind::Directory) {
        throw Failure("is a directory");
    }
    if (info.kind == sys::FileKind::Regular) {
        if (!sys::seek(stream_, sys::SeekOrigin::End) || (length_ = sys::tell(stream_)) < 0 ||
            !sys::seek(stream_, sys::SeekOrigin::Start)) {
            throw Failure("cannot be read: " + system_words());
        }
    } else if (seekable) {
        std::FILE* whole = std::tmpfile();
        if (whole == nullptr) {
            throw Failure("cannot be held in a temporary file: " + system_words());
        }
        (void)std::setvbuf(whole, nullptr, _IONBF, 0);
        std::array<char, 1 << 16> block{};
        std::size_t count = 0;
        length_ = 0;
        while ((count = std::fread(block.data(), 1, block.size(), stream_)) > 0) {
            if (std::fwrite(block.data(), 1, count, whole) != count) {
                (void)std::fclose(whole);
                throw Failure("cannot be held in a temporary file: " + system_words());
            }
            length_ += static_cast<std::int64_t>(count);
        }
        const bool unread = std::ferror(stream_) != 0;
        if (owned_) {
            (void)std::fclose(stream_);
        }
        stream_ = whole;
        owned_ = true;
        if (unread || std::fflush(whole) != 0 || !sys::seek(whole, sys::SeekOrigin::Start)) {
            throw Failure("cannot be read: " + system_words());
        }
    }
    if (length_ == 0) {
        throw Failure("is empty");
    }
}

Input::~Input() {
    if (owned_) {
        (void)std::fclose(stream_);
    }
}

Recording read_recording(const Input& input, long rate, std::atomic<double>& progress) {
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, SoundCloser> sound(open_sound(input.stream(), SFM_READ, info));
    // Integers are read as floats of full scale +-1.0.
    Recording recording;
    recording.source_rate = info.samplerate;
    recording.channels = info.channels;
    const std::int64_t declared = declared_frames(sound.get(), info);
    std::unique_ptr<Resampler> resampler;
    if (info.samplerate != rate) {
        resampler = std::make_unique<Resampler>(info.samplerate, rate);
    }
    try {
        recording.samples.reserve(static_cast<std::size_t>(static_cast<double>(info.frames) *
                                                           static_cast<double>(rate) / info.samplerate) + 64);
    } catch (const std::bad_alloc&) {
        // A header may claim more than there is: the samples then grow as read.
    } catch (const std::length_error&) {
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> frames(piece * channels);
    std::vector<float> mono(piece);
    std::int64_t read = 0;
    sf_count_t count = 0;
    while ((count = sf_readf_float(sound.get(), frames.data(), static_cast<sf_count_t>(piece))) > 0) {
        const auto taken = static_cast<std::size_t>(count);
        for (std::size_t k = 0; k < taken; ++k) {
            double sum = 0;
            for (std::size_t c = 0; c < channels; ++c) {
                sum += frames[k * channels + c];
            }
            mono[k] = static_cast<float>(sum / static_cast<double>(channels));
        }
        if (resampler) {
            resampler->take(mono.data(), taken, recording.samples);
        } else {
            recording.samples.insert(recording.samples.end(), mono.begin(),
                                     mono.begin() + static_cast<std::ptrdiff_t>(taken));
        }
        read += count;
        if (declared > 0) {
            progress = std::min(0.5, 0.5 * static_cast<double>(read) / static_cast<double>(declared));
        }
    }
    if (resampler) {
        resampler->take(nullptr, 0, recording.samples);
    }
    if (sf_error(sound.get()) != SF_ERR_NO_ERROR) {
        recording.stop_reason = sf_strerror(sound.get());
    }
    if (declared != SF_COUNT_MAX && declared > read) {
        recording.missing_frames = declared - read;
    }
    return recording;
}

int staircase_format(const std::string& name, long rate) {
    std::string extension = name == "-" ? "" : std::filesystem::path(name).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    int major = 0;
    if (extension.empty() || extension == "wav") {
        major = SF_FORMAT_WAV;
    } else if (extension == "ogg") {
        major = SF_FORMAT_OGG;
    } else if (extension == "opus") {
        major = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    } else if (extension == "aif") {
        major = SF_FORMAT_AIFF;
    } else {
        int majors = 0;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
        for (int k = 0; k < majors && major == 0; ++k) {
            SF_FORMAT_INFO format{};
            format.format = k;
            sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &format, sizeof format);
            if (format.extension != nullptr && extension == format.extension) {
                major = format.format;
            }
        }
    }
    if (major == 0) {
        throw UsageError("libsndfile writes no format of extension '." + extension + "' (" + name + ")");
    }
    // The smallest integers that hold every level exactly, else what the format has.
    std::vector<int> encodings = {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16};
    int subtypes = 0;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subtypes, sizeof subtypes);
    for (int k = 0; k < subtypes; ++k) {
        SF_FORMAT_INFO format{};
        format.format = k;
        sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &format, sizeof format);
        encodings.push_back(format.format);
    }
    for (const int encoding : encodings) {
        SF_INFO info{};
        info.samplerate = static_cast<int>(rate);
        info.channels = 1;
        info.format = (major & SF_FORMAT_SUBMASK) != 0 ? major : major | encoding;
        if (sf_format_check(&info) != 0) {
            return info.format;
        }
    }
    throw UsageError("libsndfile writes no sound at " + std::to_string(rate) + " Hz to " + name);
}

StaircaseWriter::StaircaseWriter(std::FILE* file, long rate, int format) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = format;
    file_ = open_sound(file, SFM_WRITE, info);
    dm_decoder_init(&decoder_);
}

StaircaseWriter::~StaircaseWriter() {
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

void StaircaseWriter::write_levels(const std::int8_t* levels, std::size_t count) {
    std::vector<short> values(count);
    std::transform(levels, levels + count, values.begin(), [](std::int8_t level) { return static_cast<short>(level * 256); });
    if (sf_write_short(file_, values.data(), static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
        throw Failure(std::string("libsndfile: ") + sf_strerror(file_));
    }
    written_ += count;
}

void StaircaseWriter::write(const std::uint8_t* stream, std::size_t length) {
    std::vector<std::int8_t> levels(8 * std::min(length, piece) + 1);
    for (std::size_t start = 0; start < length; start += piece) {
        const std::size_t taken = std::min(piece, length - start);
        std::size_t count = 0;
        const dm_status status = dm_decoder_write(&decoder_, stream + start, taken, levels.data(), levels.size(), &count);
        if (status != DM_OK) {
            throw Failure(dm_status_text(status));
        }
        write_levels(levels.data(), count);
    }
}

std::uint64_t StaircaseWriter::finish() {
    std::array<std::int8_t, 1> start{};
    std::size_t count = 0;
    const dm_status status = dm_decoder_end(&decoder_, start.data(), start.size(), &count);
    if (status != DM_OK) {
        throw Failure(dm_status_text(status));
    }
    write_levels(start.data(), count);
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) {
        throw Failure(std::string("libsndfile: ") + sf_error_number(closed));
    }
    return written_;
}

}  // namespace dm::sound
