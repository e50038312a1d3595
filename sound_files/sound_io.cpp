#include "sound_io.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <regex>

#include "batch.h"
#include "paths.h"
#include "system.h"

namespace dm::sound {
namespace {

// Frames decoded, and stream bytes expanded, at a time.
constexpr std::size_t piece = std::size_t{1} << 15;
// Samples of every channel decoded at a time, so that a file of many
// channels costs no more.
constexpr std::size_t most_decoded = std::size_t{1} << 18;

// Why a call failed: in the system's words where it gave them, else in
// libsndfile's for its error `code` where it has them (it prints the others
// on standard output, which may be the stream being written).
std::string failure_reason(int error, int code) {
    if (error != 0) {
        return std::strerror(error);
    }
    return code > 0 ? sf_error_number(code) : "libsndfile gives no reason";
}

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
    return whence == SEEK_SET   ? sys::SeekOrigin::Start
           : whence == SEEK_CUR ? sys::SeekOrigin::Current
                                : sys::SeekOrigin::End;
}

// A seek writes out what the stream buffers, and may fail as a write.
sf_count_t stream_seek(sf_count_t offset, int whence, void* data) {
    SoundStream& stream = stream_of(data);
    if (!sys::seek(stream.file, origin_of(whence), offset)) {
        stream.error = stream.error != 0 ? stream.error : errno;
        return -1;
    }
    return sys::tell(stream.file);
}

sf_count_t stream_read(void* bytes, sf_count_t count, void* data) {
    return static_cast<sf_count_t>(std::fread(bytes, 1, static_cast<std::size_t>(count), stream_of(data).file));
}

sf_count_t stream_write(const void* bytes, sf_count_t count, void* data) {
    SoundStream& stream = stream_of(data);
    const std::size_t written = std::fwrite(bytes, 1, static_cast<std::size_t>(count), stream.file);
    if (written != static_cast<std::size_t>(count)) {
        stream.error = stream.error != 0 ? stream.error : errno;
    }
    return static_cast<sf_count_t>(written);
}

sf_count_t stream_tell(void* data) { return sys::tell(stream_of(data).file); }

SF_VIRTUAL_IO stream_calls = {stream_length, stream_seek, stream_read, stream_write, stream_tell};

// A sound file in memory: one that libsndfile writes, or the caller's
// bytes, which it reads where they are.
class MemoryFile {
public:
    static SF_VIRTUAL_IO io;
    MemoryFile() = default;
    MemoryFile(const std::uint8_t* bytes, std::size_t length) : given_(bytes), given_length_(length) {}
    void rewind() { position_ = 0; }

    // What `io` calls, with the file as its last argument.
    static sf_count_t length(void* file) {
        const MemoryFile& memory = of(file);
        return static_cast<sf_count_t>(memory.given_ != nullptr ? memory.given_length_ : memory.bytes_.size());
    }
    static sf_count_t tell(void* file) { return of(file).position_; }

    static sf_count_t seek(sf_count_t offset, int origin, void* file) {
        MemoryFile& memory = of(file);
        const sf_count_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? memory.position_ : length(file);
        if (base + offset < 0) {
            return -1;
        }
        memory.position_ = base + offset;
        return memory.position_;
    }

    static sf_count_t read(void* out, sf_count_t count, void* file) {
        MemoryFile& memory = of(file);
        const sf_count_t taken = std::clamp<sf_count_t>(length(file) - memory.position_, 0, count);
        const unsigned char* bytes = memory.given_ != nullptr ? memory.given_ : memory.bytes_.data();
        std::copy_n(bytes + memory.position_, taken, static_cast<unsigned char*>(out));
        memory.position_ += taken;
        return taken;
    }

    static sf_count_t write(const void* in, sf_count_t count, void* file) {
        MemoryFile& memory = of(file);
        if (memory.given_ != nullptr) {
            return 0;
        }
        try {
            if (memory.position_ + count > length(file)) {
                memory.bytes_.resize(static_cast<std::size_t>(memory.position_ + count));
            }
        } catch (const std::bad_alloc&) {
            return 0;
        }
        std::copy_n(static_cast<const unsigned char*>(in), count, memory.bytes_.begin() + memory.position_);
        memory.position_ += count;
        return count;
    }

private:
    static MemoryFile& of(void* file) { return *static_cast<MemoryFile*>(file); }

    std::vector<unsigned char> bytes_;
    const unsigned char* given_ = nullptr;
    std::size_t given_length_ = 0;
    sf_count_t position_ = 0;
};

SF_VIRTUAL_IO MemoryFile::io = {&MemoryFile::length, &MemoryFile::seek, &MemoryFile::read, &MemoryFile::write,
                                &MemoryFile::tell};

// Formats whose sizes count in 64 bits; the others' count in 32 or fewer.
bool sized_in_64_bits(int major) { return major == SF_FORMAT_RF64 || major == SF_FORMAT_W64 || major == SF_FORMAT_CAF; }

// libsndfile keeps the error of a failed open in one place for the whole
// process: a job reads it before another job's open can change it.
Mutex open_lock;

SNDFILE* open_sound(SF_VIRTUAL_IO& calls, void* data, int mode, SF_INFO& info) {
    const Guard guard(open_lock);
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
    const char* pattern;
    std::int64_t header;
    int major;
    bool in_frames;
};

const DeclaredLength declared_lengths[] = {
    {"Frame count read from 'COMM' chunk \\(([0-9]+)\\)", 0, SF_FORMAT_AIFF, true},
    {"\ndata *: ([0-9]+) \\(should be [0-9]+\\)", 0, SF_FORMAT_WAV, false},
    {"\ndata *: ([0-9]+) \\(should be [0-9]+\\)", 0, SF_FORMAT_WAVEX, false},
    {"Data Size *: ([0-9]+) \\(should be [0-9]+\\)", 0, SF_FORMAT_AU, false},
    {"\ndata *: ([0-9]+)", 24, SF_FORMAT_W64, false},
    {"Data size *: ([0-9]+)", 0, SF_FORMAT_RF64, false},
};

// What a writer that cannot go back to its header (one writing to a pipe)
// leaves in a 32-bit length: 2 GiB less a little, or all ones.
constexpr std::int64_t placeholder_bytes = 0x7F000000;

// The frames that the header says, or -1 where it says nothing the file can
// be held to.
std::int64_t declared_frames(SNDFILE* sound, const SF_INFO& info) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const DeclaredLength* found_length =
        std::find_if(std::begin(declared_lengths), std::end(declared_lengths),
                     [&](const DeclaredLength& length) { return length.major == major; });
    if (found_length == std::end(declared_lengths)) {
        return info.frames == SF_COUNT_MAX ? -1 : info.frames;
    }
    const DeclaredLength& declared = *found_length;
    std::array<char, 1 << 14> log{};
    sf_command(sound, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const std::string text(log.data());
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(declared.pattern))) {
        return info.frames;
    }
    const std::int64_t bytes_per_frame = frame_bytes(info);
    // A 64-bit length may claim more than any file holds.
    const std::string digits = found[1].str();
    const unsigned long long value = digits.size() <= 19 ? std::stoull(digits) : ULLONG_MAX;
    const auto claimed = static_cast<std::int64_t>(
        std::min<unsigned long long>(value, static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())));
    if (declared.in_frames) {
        // A count of 32 bits: the product fits.
        return claimed * bytes_per_frame >= placeholder_bytes ? -1 : claimed;
    }
    const std::int64_t bytes = claimed - declared.header;
    if (bytes_per_frame == 0 || (!sized_in_64_bits(major) && bytes >= placeholder_bytes)) {
        return -1;
    }
    return std::max<std::int64_t>(bytes, 0) / bytes_per_frame;
}

struct SoxrDeleter {
    void operator()(soxr* resampler) const { soxr_delete(resampler); }
};

// libsoxr sets up the tables of transforms that all its resamplers share,
// and their locks, on its first use without a lock: two jobs creating their
// first resamplers at once can corrupt them and crash.
Mutex resampler_lock;

// Resamples in pieces with libsoxr's very high quality recipe, given as
// few samples at a time as keep what each call makes within its buffer.
class Resampler {
public:
    Resampler(long from, long to) : from_(from), to_(to) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        soxr_error_t error = nullptr;
        {
            const Guard guard(resampler_lock);
            resampler_.reset(
                soxr_create(static_cast<double>(from), static_cast<double>(to), 1, &error, &io, &quality, nullptr));
        }
        if (error != nullptr) {
            throw Failure(std::string("libsoxr: ") + error);
        }
        const double ratio = static_cast<double>(to) / static_cast<double>(from);
        step_ = std::clamp<std::size_t>(static_cast<std::size_t>(static_cast<double>(output_.size()) / (ratio + 1)), 1,
                                        piece);
    }

    // Appends what `count` samples (none: the end) give.
    void take(const float* samples, std::size_t count, std::vector<float>& out) {
        if (samples == nullptr) {
            end(out);
            return;
        }
        taken_ += count;
        process(samples, count, out);
    }

private:
    // libsoxr ends the output at (samples in) / (from / to) + 1/2, truncated,
    // worked out in doubles; on the 387 (Debian's i386) in its extended
    // precision, which makes an exact half one sample fewer. Every build
    // gives the length in doubles, each step rounded to one: a sample's
    // worth of silence past the end gives the samples that libsoxr's end
    // would, and more, kept apart and cut there.
    void end(std::vector<float>& out) {
        const volatile double ratio = static_cast<double>(from_) / static_cast<double>(to_);
        const volatile double length = static_cast<double>(taken_) / ratio;
        const volatile double rounded = length + 0.5;
        const auto wanted = static_cast<std::size_t>(rounded);
        const std::vector<float> silence(static_cast<std::size_t>(std::ceil(ratio)), 0.0F);
        const std::size_t made = made_;
        std::vector<float> tail;
        process(silence.data(), silence.size(), tail);
        process(nullptr, 0, tail);
        const std::size_t kept = std::min(tail.size(), wanted > made ? wanted - made : 0);
        out.insert(out.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(kept));
    }

    // Appends what `count` samples (null: the end of the input) give.
    void process(const float* samples, std::size_t count, std::vector<float>& out) {
        static const float none = 0;
        const bool ending = samples == nullptr;
        for (;;) {
            const std::size_t given = ending ? 0 : std::min(count, step_);
            std::size_t used = 0;
            std::size_t made = 0;
            // A pointer with no samples asks for what is still held; a null one ends the input.
            const soxr_error_t error = soxr_process(resampler_.get(),
                                                    ending      ? nullptr
                                                    : given > 0 ? samples
                                                                : &none,
                                                    given, &used, output_.data(), output_.size(), &made);
            if (error != nullptr) {
                throw Failure(std::string("libsoxr: ") + error);
            }
            out.insert(out.end(), output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(made));
            made_ += made;
            if (!ending) {
                samples += used;
                count -= used;
            }
            // Done when the end gives no more, or when the samples are taken and what they give is out.
            if (ending ? made == 0 : count == 0 && made < output_.size()) {
                return;
            }
        }
    }

    std::unique_ptr<soxr, SoxrDeleter> resampler_;
    std::array<float, piece * 4> output_{};
    std::size_t step_ = piece;
    long from_;
    long to_;
    std::uint64_t taken_ = 0;  // samples given
    std::size_t made_ = 0;     // samples appended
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
        recording.stop_reason = failure_reason(0, sf_error(sound.get()));
    }
    // An MPEG file's length is libsndfile's estimate, not a claim of its
    // header: other encoders' files fall short of it whole.
    if (declared > read && (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG) {
        recording.missing_frames = declared - read;
    }
    if (channels > 1 && reading.channel == 0) {
        recording.mix_energy = mix_energy;
        recording.channel_energy = channel_energy;
    }
    return recording;
}

// Room for the header and what libsndfile puts around the levels.
constexpr std::uint64_t header_room = 4096;

// The levels that fit sizes of `bits` bits that count bytes: written in 8
// or 16 bits a level (WVE's A-law in 8).
std::uint64_t levels_in_sizes_of(int bits, int format) {
    const int encoding = format & SF_FORMAT_SUBMASK;
    const std::uint64_t level_bytes = encoding == SF_FORMAT_PCM_S8 || encoding == SF_FORMAT_PCM_U8 ||
                                              encoding == SF_FORMAT_DPCM_8 || encoding == SF_FORMAT_ALAW
                                          ? 1
                                          : 2;
    return ((std::uint64_t{1} << bits) - header_room) / level_bytes;
}

// What the sizes in a file of the format count, in levels: bytes in 32 bits
// (VOC's in 24), FLAC's samples in 36. RF64, W64 and CAF count in 64 bits;
// raw, Ogg and MPEG files have no sizes.
std::uint64_t most_levels(int format) {
    if (sized_in_64_bits(format & SF_FORMAT_TYPEMASK)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_RAW:
        case SF_FORMAT_OGG:
        case SF_FORMAT_MPEG:
            return std::numeric_limits<std::uint64_t>::max();
        case SF_FORMAT_FLAC:
            return (std::uint64_t{1} << 36) - 1;
        case SF_FORMAT_VOC:
            return levels_in_sizes_of(24, format);
        default:
            return levels_in_sizes_of(32, format);
    }
}

// The levels of a stream of this many bytes, as far as they are counted.
std::uint64_t staircase_levels(std::uint64_t stream_bytes) {
    return stream_bytes >= std::numeric_limits<std::uint64_t>::max() / 8 ? std::numeric_limits<std::uint64_t>::max()
                                                                         : 8 * stream_bytes + 1;
}

void check_staircase_fits(int format, std::uint64_t stream_bytes) {
    const std::uint64_t most = most_levels(format);
    if (staircase_levels(stream_bytes) <= most) {
        return;
    }
    SF_FORMAT_INFO major{};
    major.format = format & SF_FORMAT_TYPEMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major);
    throw Failure("its staircase is longer than " + std::string(major.name) + " files hold: " + std::to_string(most) +
                  " levels, those of a stream of " + std::to_string((most - 1) / 8) + " bytes");
}

SF_INFO staircase_info(long rate, int format) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = format;
    return info;
}

enum class Trial { Refused, Lossy, Exact };

// Writes the shortest staircase, whose odd count shows a padded last byte,
// with every extreme of the levels, and reads it back: as long and at the
// rate, else refused.
Trial try_staircase(int format, long rate) {
    // MPEG audio has these rates only, and libsndfile leaks its encoder when
    // it refuses another.
    constexpr std::array<long, 9> mpeg_rates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG &&
        std::find(mpeg_rates.begin(), mpeg_rates.end(), rate) == mpeg_rates.end()) {
        return Trial::Refused;
    }
    constexpr std::array<short, 9> levels = {0, 256, 512, 256, 0, -256, 127 * 256, -128 * 256, 0};
    MemoryFile memory;
    bool written = false;
    {
        const Guard guard(open_lock);
        SF_INFO info = staircase_info(rate, format);
        SNDFILE* sound = sf_open_virtual(&MemoryFile::io, SFM_WRITE, &info, &memory);
        if (sound == nullptr) {
            return Trial::Refused;
        }
        written = sf_write_short(sound, levels.data(), levels.size()) == levels.size();
        written = sf_close(sound) == 0 && written;
    }
    if (!written) {
        return Trial::Refused;
    }
    memory.rewind();
    SF_INFO info = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW ? staircase_info(rate, format) : SF_INFO{};
    std::array<short, levels.size() + 1> back{};
    sf_count_t count = 0;
    {
        const Guard guard(open_lock);
        SNDFILE* sound = sf_open_virtual(&MemoryFile::io, SFM_READ, &info, &memory);
        if (sound == nullptr) {
            return Trial::Refused;
        }
        count = sf_read_short(sound, back.data(), back.size());
        sf_close(sound);
    }
    if (count != levels.size() || info.samplerate != rate) {
        return Trial::Refused;
    }
    return std::equal(levels.begin(), levels.end(), back.begin()) ? Trial::Exact : Trial::Lossy;
}

// A major format's encodings to try, signed 8-bit first, which raw files
// share with DMEXPAND's, then the other smallest integers, then the rest.
std::vector<int> candidate_formats(int major) {
    if ((major & SF_FORMAT_SUBMASK) != 0) {
        return {major};
    }
    std::vector<int> encodings = {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_DPCM_8};
    int subtypes = 0;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subtypes, sizeof subtypes);
    for (int k = 0; k < subtypes; ++k) {
        SF_FORMAT_INFO format{};
        format.format = k;
        sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &format, sizeof format);
        if (std::find(encodings.begin(), encodings.end(), format.format) == encodings.end()) {
            encodings.push_back(format.format);
        }
    }
    std::vector<int> formats;
    for (const int encoding : encodings) {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = major | encoding;
        if (sf_format_check(&info) != 0) {
            formats.push_back(info.format);
        }
    }
    return formats;
}

}  // namespace

Input::Input(const std::string& name, bool seekable) {
    std::FILE* opened = name == "-" ? stdin : sys::open_file(name.c_str(), sys::OpenMode::Read);
    if (opened == nullptr) {
        const std::string reason = sys::error_words();
        // Windows opens no directory as a stream.
        sys::FileInfo info;
        if (sys::describe_path(name.c_str(), info) == sys::PathLookup::Found && info.kind == sys::FileKind::Directory) {
            throw Failure("is a directory");
        }
        throw Failure("cannot be opened: " + reason);
    }
    stream_ = opened;
    owned_ = name != "-";
    sys::FileInfo info;
    if (!sys::describe_stream(stream_, info)) {
        throw Failure("cannot be told what it is: " + sys::error_words());
    }
    if (info.kind == sys::FileKind::Directory) {
        throw Failure("is a directory");
    }
    if (info.kind == sys::FileKind::Regular) {
        if (!sys::seek(stream_, sys::SeekOrigin::End) || (length_ = sys::tell(stream_)) < 0 ||
            !sys::seek(stream_, sys::SeekOrigin::Start)) {
            throw Failure("cannot be read: " + sys::error_words());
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
    std::FILE* whole = sys::temporary_file();
    if (whole == nullptr) {
        throw Failure("cannot be held in a temporary file: " + sys::error_words());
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
            throw Failure("cannot be held in a temporary file: " + sys::error_words());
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
        throw Failure("cannot be read: " + sys::error_words());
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
    MemoryFile memory(bytes, length);
    SF_INFO info{};
    return read_sound(open_sound(MemoryFile::io, &memory, SFM_READ, info), info, reading, progress);
}

int staircase_format(const std::string& name, long rate) {
    std::string extension = name == "-" ? "" : extension_of(name);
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
    } else if (extension == "mp3") {
        major = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    } else if (extension == "aif") {
        major = SF_FORMAT_AIFF;
    } else {
        int majors = 0;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
        for (int k = 0; k < majors && major == 0; ++k) {
            SF_FORMAT_INFO format{};
            format.format = k;
            sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &format, sizeof format);
            // SD2 keeps its header in a second file, which libsndfile makes
            // beside a path, and in the working folder for a stream.
            if (format.format != SF_FORMAT_SD2 && format.extension != nullptr && extension == format.extension) {
                major = format.format;
            }
        }
    }
    if (major == 0) {
        throw UsageError("libsndfile writes no format of extension " + quoted("." + extension) + " (" +
                         shown(name, true) + ")");
    }
    int lossy = 0;
    for (const int format : candidate_formats(major)) {
        const Trial trial = try_staircase(format, rate);
        if (trial == Trial::Exact) {
            return format;
        }
        if (trial == Trial::Lossy && lossy == 0) {
            lossy = format;
        }
    }
    if (lossy == 0) {
        throw UsageError("libsndfile writes no sound at " + std::to_string(rate) + " Hz to " + shown(name, true));
    }
    return lossy;
}

StaircaseWriter::StaircaseWriter(std::FILE* file, std::string output, long rate, int format,
                                 std::optional<std::uint64_t> stream_bytes)
    : stream_{file}, output_(std::move(output)), format_(format) {
    if (stream_bytes) {
        // A staircase that outgrows the 32-bit sizes of WAV takes RF64's.
        if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && staircase_levels(*stream_bytes) > most_levels(format)) {
            format_ = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
        }
        check_staircase_fits(format_, *stream_bytes);
    }
    SF_INFO info = staircase_info(rate, format_);
    try {
        file_ = open_sound(stream_calls, &stream_, SFM_WRITE, info);
    } catch (const Failure& refused) {
        fail(stream_.error != 0 ? std::strerror(stream_.error) : refused.what());
    }
    dm_decoder_init(&decoder_);
}

// Closes the file only if finish did not. sf_close still uses the descriptor, so the writer has to
// go before the stream it was given.
StaircaseWriter::~StaircaseWriter() {
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

void StaircaseWriter::fail(const std::string& reason) const {
    throw Failure("cannot write " + shown(output_, true) + ": " + reason);
}

void StaircaseWriter::write_levels(const std::int8_t* levels, std::size_t count) {
    std::vector<short> values(count);
    std::transform(levels, levels + count, values.begin(),
                   [](std::int8_t level) { return static_cast<short>(level * 256); });
    // An encoder may take the levels and only note that its write failed.
    if (sf_write_short(file_, values.data(), static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count) ||
        sf_error(file_) != SF_ERR_NO_ERROR) {
        fail(failure_reason(stream_.error, sf_error(file_)));
    }
    written_ += count;
}

void StaircaseWriter::write(const std::uint8_t* stream, std::size_t length) {
    check_staircase_fits(format_, taken_ + length);
    taken_ += length;
    std::vector<std::int8_t> levels(8 * std::min(length, piece) + 1);
    for (std::size_t start = 0; start < length; start += piece) {
        const std::size_t taken = std::min(piece, length - start);
        std::size_t count = 0;
        const dm_status status =
            dm_decoder_write(&decoder_, stream + start, taken, levels.data(), levels.size(), &count);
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
    // A write that the stream failed may reach libsndfile as none.
    if (closed != 0 || std::ferror(stream_.file) != 0) {
        fail(failure_reason(stream_.error, closed));
    }
    return written_;
}

}  // namespace dm::sound
