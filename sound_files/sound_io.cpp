#include "sound_io.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <limits>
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
// Samples of every channel decoded at a time, so that a file of many
// channels costs no more.
constexpr std::size_t most_decoded = std::size_t{1} << 18;

std::string system_words() { return std::strerror(errno); }

// libsndfile reads and writes through these calls, never through a
// descriptor of its own: given one, it closes it when an open fails, under
// a number that another job may have opened by then.
SoundStream& stream_of(void* data) { return *static_cast<SoundStream*>(data); }

sf_count_t stream_length(void* data) {
    std::FILE* file = stream_of(data).file;
    const std::int64_t here = sys::tell(file);
    if (here < 0 || !sys::seek(file, sys::SeekOrigin::End)) {
        return -1;
    }
    const std::int64_t end = sys::tell(file);
    return sys::seek(file, sys::SeekOrigin::Start, here) ? end : -1;
}

sys::SeekOrigin origin_of(int whence) {
    return whence == SEEK_SET ? sys::SeekOrigin::Start : whence == SEEK_CUR ? sys::SeekOrigin::Current : sys::SeekOrigin::End;
}

sf_count_t stream_seek(sf_count_t offset, int whence, void* data) {
    std::FILE* file = stream_of(data).file;
    return sys::seek(file, origin_of(whence), offset) ? sys::tell(file) : -1;
}

sf_count_t stream_read(void* bytes, sf_count_t count, void* data) {
    return static_cast<sf_count_t>(std::fread(bytes, 1, static_cast<std::size_t>(count), stream_of(data).file));
}

sf_count_t stream_write(const void* bytes, sf_count_t count, void* data) {
    SoundStream& stream = stream_of(data);
    const std::size_t written = std::fwrite(bytes, 1, static_cast<std::size_t>(count), stream.file);
    if (written != static_cast<std::size_t>(count) && stream.write_error == 0) {
        stream.write_error = errno;
    }
    return static_cast<sf_count_t>(written);
}

sf_count_t stream_tell(void* data) { return sys::tell(stream_of(data).file); }

SF_VIRTUAL_IO stream_calls = {stream_length, stream_seek, stream_read, stream_write, stream_tell};

// A sound file's bytes in memory, read only.
struct MemoryBytes {
    const std::uint8_t* bytes;
    std::int64_t length;
    std::int64_t position = 0;
};

MemoryBytes& memory_of(void* data) { return *static_cast<MemoryBytes*>(data); }

SF_VIRTUAL_IO memory_calls = {
    [](void* data) -> sf_count_t { return memory_of(data).length; },
    [](sf_count_t offset, int whence, void* data) -> sf_count_t {
        MemoryBytes& memory = memory_of(data);
        const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? memory.position : memory.length;
        if (offset < -base || offset > memory.length - base) {
            return -1;
        }
        memory.position = base + offset;
        return memory.position;
    },
    [](void* bytes, sf_count_t count, void* data) -> sf_count_t {
        MemoryBytes& memory = memory_of(data);
        const sf_count_t taken = std::clamp<sf_count_t>(memory.length - memory.position, 0, count);
        std::memcpy(bytes, memory.bytes + memory.position, static_cast<std::size_t>(taken));
        memory.position += taken;
        return taken;
    },
    [](const void* /*bytes*/, sf_count_t /*count*/, void* /*data*/) -> sf_count_t { return 0; },
    [](void* data) -> sf_count_t { return memory_of(data).position; },
};

// libsndfile keeps the error of a failed open in one place for the whole
// process: a job reads it before another job's open can change it.
std::mutex open_lock;

SNDFILE* open_sound(SF_VIRTUAL_IO& calls, void* data, int mode, SF_INFO& info) {
    const std::lock_guard<std::mutex> guard(open_lock);
    SNDFILE* sound = sf_open_virtual(&calls, mode, &info, data);
    if (sound == nullptr) {
        throw Failure(sf_strerror(nullptr));
    }
    return sound;
}

// Bytes a frame of the encoding takes, or 0 where they vary.
std::int64_t frame_bytes(const SF_INFO& info) {
    std::int64_t sample = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            sample = 1;
            break;
        case SF_FORMAT_PCM_16:
            sample = 2;
            break;
        case SF_FORMAT_PCM_24:
            sample = 3;
            break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            sample = 4;
            break;
        case SF_FORMAT_DOUBLE:
            sample = 8;
            break;
        default:
            break;
    }
    return sample * info.channels;
}

// Where libsndfile's log of a header says how long the sound is, which it
// then fits to the bytes that are there: in frames, or in bytes of data
// after a chunk header of `header` bytes.
struct DeclaredLength {
    int major;
    const char* pattern;
    bool in_frames;
    std::int64_t header;
};

const DeclaredLength declared_lengths[] = {
    {SF_FORMAT_AIFF, "Frame count read from 'COMM' chunk \\(([0-9]+)\\)", true, 0},
    {SF_FORMAT_WAV, "\ndata *: ([0-9]+) \\(should be [0-9]+\\)", false, 0},
    {SF_FORMAT_WAVEX, "\ndata *: ([0-9]+) \\(should be [0-9]+\\)", false, 0},
    {SF_FORMAT_AU, "Data Size *: ([0-9]+) \\(should be [0-9]+\\)", false, 0},
    {SF_FORMAT_W64, "\ndata *: ([0-9]+)", false, 24},
    {SF_FORMAT_RF64, "Data size *: ([0-9]+)", false, 0},
};

// What a writer that cannot go back to its header (one writing to a pipe)
// leaves in a 32-bit length: 2 GiB less a little, or all ones.
constexpr std::int64_t placeholder_bytes = 0x7F000000;

// The frames that the header says, or -1 where it says nothing the file can
// be held to.
std::int64_t declared_frames(SNDFILE* sound, const SF_INFO& info) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const auto declared = std::find_if(std::begin(declared_lengths), std::end(declared_lengths),
                                       [&](const DeclaredLength& length) { return length.major == major; });
    if (declared == std::end(declared_lengths)) {
        return info.frames == SF_COUNT_MAX ? -1 : info.frames;
    }
    std::array<char, 1 << 14> log{};
    sf_command(sound, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const std::string text(log.data());
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(declared->pattern))) {
        return info.frames;
    }
    const std::int64_t bytes_per_frame = frame_bytes(info);
    // A 64-bit length may claim more than any file holds.
    const std::string digits = found[1].str();
    const unsigned long long value = digits.size() <= 19 ? std::stoull(digits) : ULLONG_MAX;
    const auto claimed = static_cast<std::int64_t>(
        std::min<unsigned long long>(value, static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())));
    const bool sized_in_32_bits = major != SF_FORMAT_W64 && major != SF_FORMAT_RF64;
    if (declared->in_frames) {
        // A count of 32 bits: the product fits.
        return sized_in_32_bits && claimed * bytes_per_frame >= placeholder_bytes ? -1 : claimed;
    }
    const std::int64_t bytes = claimed - declared->header;
    if (bytes_per_frame == 0 || (sized_in_32_bits && bytes >= placeholder_bytes)) {
        return -1;
    }
    return std::max<std::int64_t>(bytes, 0) / bytes_per_frame;
}

struct SoxrDeleter {
    void operator()(soxr* resampler) const { soxr_delete(resampler); }
};

// Resamples in pieces with libsoxr's very high quality recipe, given as
// few samples at a time as keep what each call makes within its buffer.
class Resampler {
public:
    Resampler(long from, long to) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        soxr_error_t error = nullptr;
        resampler_.reset(soxr_create(static_cast<double>(from), static_cast<double>(to), 1, &error, &io, &quality,
                                     nullptr));
        if (error != nullptr) {
            throw Failure(std::string("libsoxr: ") + error);
        }
        const double ratio = static_cast<double>(to) / static_cast<double>(from);
        step_ = std::clamp<std::size_t>(static_cast<std::size_t>(static_cast<double>(output_.size()) / (ratio + 1)),
                                        1, piece);
    }

    // Appends what `count` samples (none: the end) give.
    void take(const float* samples, std::size_t count, std::vector<float>& out) {
        static const float none = 0;
        const bool ending = samples == nullptr;
        for (;;) {
            const std::size_t given = ending ? 0 : std::min(count, step_);
            std::size_t used = 0;
            std::size_t made = 0;
            // A pointer with no samples asks for what is still held; a null one ends the input.
            const soxr_error_t error = soxr_process(resampler_.get(), ending ? nullptr : given > 0 ? samples : &none,
                                                    given, &used, output_.data(), output_.size(), &made);
            if (error != nullptr) {
                throw Failure(std::string("libsoxr: ") + error);
            }
            out.insert(out.end(), output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(made));
            if (!ending) {
                samples += used;
                count -= used;
            }
            if ((ending || count == 0) && made < output_.size() && (!ending || made == 0)) {
                return;
            }
        }
    }

private:
    std::unique_ptr<soxr, SoxrDeleter> resampler_;
    std::array<float, piece * 4> output_{};
    std::size_t step_ = piece;
};

struct SoundCloser {
    void operator()(SNDFILE* sound) const { sf_close(sound); }
};

// The words of a limit, for messages.
std::string gibibytes(std::int64_t bytes) { return std::to_string(bytes >> 30) + " GiB"; }

Recording read_sound(SNDFILE* opened, const SF_INFO& info, const Reading& reading, std::atomic<double>& progress) {
    const std::unique_ptr<SNDFILE, SoundCloser> sound(opened);
    if (reading.channel > info.channels) {
        throw Failure("has " + std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels") +
                      ", not a channel " + std::to_string(reading.channel));
    }
    // Integers are read as floats of full scale +-1.0.
    Recording recording;
    recording.source_rate = info.samplerate;
    recording.channels = info.channels;
    const std::int64_t declared = declared_frames(sound.get(), info);
    std::unique_ptr<Resampler> resampler;
    if (info.samplerate != reading.rate) {
        resampler = std::make_unique<Resampler>(info.samplerate, reading.rate);
    }
    try {
        if (info.frames != SF_COUNT_MAX) {
            recording.samples.reserve(static_cast<std::size_t>(static_cast<double>(info.frames) *
                                                               static_cast<double>(reading.rate) / info.samplerate) +
                                      64);
        }
    } catch (const std::bad_alloc&) {
        // A header may claim more than there is: the samples then grow as read.
    } catch (const std::length_error&) {
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    const std::size_t frames_at_once = std::clamp<std::size_t>(most_decoded / channels, 1, piece);
    std::vector<float> frames(frames_at_once * channels);
    std::vector<float> mono(frames_at_once);
    std::int64_t read = 0;
    sf_count_t count = 0;
    double mix_energy = 0;
    double channel_energy = 0;
    while ((count = sf_readf_float(sound.get(), frames.data(), static_cast<sf_count_t>(frames_at_once))) > 0) {
        const auto taken = static_cast<std::size_t>(count);
        for (std::size_t k = 0; k < taken; ++k) {
            const float* frame = &frames[k * channels];
            if (reading.channel > 0) {
                mono[k] = frame[reading.channel - 1];
                continue;
            }
            double sum = 0;
            double squares = 0;
            for (std::size_t c = 0; c < channels; ++c) {
                sum += frame[c];
                squares += static_cast<double>(frame[c]) * frame[c];
            }
            mono[k] = static_cast<float>(sum / static_cast<double>(channels));
            mix_energy += static_cast<double>(mono[k]) * mono[k];
            channel_energy += squares / static_cast<double>(channels);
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
    if (declared > read) {
        recording.missing_frames = declared - read;
    }
    if (channels > 1 && reading.channel == 0) {
        recording.mix_energy = mix_energy;
        recording.channel_energy = channel_energy;
    }
    return recording;
}

}  // namespace

Input::Input(const std::string& name, bool seekable) {
    std::FILE* opened = name == "-" ? stdin : sys::open_file(name.c_str(), sys::OpenMode::Read);
    if (opened == nullptr) {
        throw Failure("cannot be opened: " + system_words());
    }
    stream_ = opened;
    owned_ = name != "-";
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
        // Files under /proc tell no length and hold bytes all the same.
        if (length_ == 0) {
            length_ = -1;
        }
    }
    if (seekable && length_ < 0) {
        hold_whole();
    }
    if (length_ == 0) {
        throw Failure("is empty");
    }
}

void Input::hold_whole() {
    std::FILE* whole = std::tmpfile();
    if (whole == nullptr) {
        throw Failure("cannot be held in a temporary file: " + system_words());
    }
    std::array<char, 1 << 16> block{};
    std::size_t count = 0;
    std::int64_t held = 0;
    while ((count = std::fread(block.data(), 1, block.size(), stream_)) > 0) {
        held += static_cast<std::int64_t>(count);
        if (held > most_unsized_bytes) {
            (void)std::fclose(whole);
            throw Failure("holds more than " + gibibytes(most_unsized_bytes) +
                          ", the most that is taken from what is not a regular file");
        }
        if (std::fwrite(block.data(), 1, count, whole) != count) {
            (void)std::fclose(whole);
            throw Failure("cannot be held in a temporary file: " + system_words());
        }
    }
    const bool unread = std::ferror(stream_) != 0;
    if (owned_) {
        (void)std::fclose(stream_);
    }
    stream_ = whole;
    owned_ = true;
    length_ = held;
    if (unread || std::fflush(whole) != 0 || !sys::seek(whole, sys::SeekOrigin::Start)) {
        throw Failure("cannot be read: " + system_words());
    }
}

Input::~Input() {
    if (owned_) {
        (void)std::fclose(stream_);
    }
}

Recording read_recording(const Input& input, const Reading& reading, std::atomic<double>& progress) {
    SoundStream stream{input.stream()};
    SF_INFO info{};
    return read_sound(open_sound(stream_calls, &stream, SFM_READ, info), info, reading, progress);
}

Recording read_recording(const std::uint8_t* bytes, std::size_t length, const Reading& reading,
                         std::atomic<double>& progress) {
    MemoryBytes memory{bytes, static_cast<std::int64_t>(length)};
    SF_INFO info{};
    return read_sound(open_sound(memory_calls, &memory, SFM_READ, info), info, reading, progress);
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

StaircaseWriter::StaircaseWriter(std::FILE* file, long rate, int format) : stream_{file} {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = format;
    file_ = open_sound(stream_calls, &stream_, SFM_WRITE, info);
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
