// dmenc and dmdec as a user runs them: command lines, bad inputs and
// outputs, and the bytes they write against DMPACK's and DMEXPAND's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The paths come from macros set by the build, so the tests run the programs of the same build
// rather than whatever an installed copy would be.
const std::string dmenc = DMENC_PATH;
const std::string dmdec = DMDEC_PATH;
const std::string dmpack = DMPACK_PATH;
const std::string dmexpand = DMEXPAND_PATH;
const std::string dmbest = DMBEST_PATH;
const std::string sentence = SENTENCE_PATH;
const std::string effects_ogg = EFFECTS_OGG_PATH;
const std::string sound_levels = SOUND_LEVELS_PATH;
// What sox writes to a pipe, where it cannot go back to its header: made
// natively when the tests are built, as sox may not run beside them.
const std::string wav_piped_by_sox = SOX_PIPED_WAV_PATH;
const std::string aiff_piped_by_sox = SOX_PIPED_AIFF_PATH;

// A part of a test that cannot run here, said in its output; the rest runs.
void left_out(const std::string& part, const char* reason) {
    // This only prints: the test goes on and can still pass, unlike SKIP_UNLESS_ABLE, which ends
    // the test at that point.
    std::cout << "Left out here: " << part << ": " << reason << '\n';
}

// Appends the low `width` bytes of the value, lowest first, and drops the rest: 8000 is 0x1F40, so
// a width of 2 appends 40 1F.
void put_le(Bytes& bytes, std::uint32_t value, int width) {
    for (int k = 0; k < width; ++k) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }
}

// A WAV file of integers (format 1) or floats (3), whose header may promise
// more data than it holds.
Bytes wav_of(std::uint16_t format, std::uint16_t channels, std::uint16_t bits, std::uint32_t rate, const Bytes& data,
             std::size_t declared_bytes) {
    // A frame is one sample of each channel: 2 channels of 16 bits make 4 bytes. The header needs
    // it both as the block size and, times the rate, as the bytes per second.
    const std::uint32_t frame = channels * bits / 8U;
    Bytes bytes{'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of the fmt chunk and 8 of the data
    // chunk's header make 36, then the data. It uses the declared length, as the data chunk does,
    // so that the two sizes agree even when the file is cut short.
    put_le(bytes, static_cast<std::uint32_t>(36 + declared_bytes), 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(bytes, 16, 4);
    put_le(bytes, format, 2);
    put_le(bytes, channels, 2);
    put_le(bytes, rate, 4);
    put_le(bytes, frame * rate, 4);
    put_le(bytes, frame, 2);
    put_le(bytes, bits, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put_le(bytes, static_cast<std::uint32_t>(declared_bytes), 4);
    // The real data is appended whatever length was declared. A caller makes a truncated recording
    // by declaring more than it passes.
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Interleaved 16-bit samples as bytes.
Bytes bytes_of(const std::vector<std::int16_t>& samples) {
    Bytes bytes;
    for (const std::int16_t sample : samples) {
        // The cast to an unsigned 16-bit value keeps the two's complement bits, so -2 becomes FE
        // FF.
        put_le(bytes, static_cast<std::uint16_t>(sample), 2);
    }
    return bytes;
}

// A 16-bit mono WAV file whose header may promise more frames than it holds.
Bytes wav(const std::vector<std::int16_t>& samples, std::uint32_t rate, std::size_t declared_frames) {
    // A mono frame of 16 bits is 2 bytes, hence the doubling. With 3000 samples and 5000 declared
    // frames the header promises 10000 bytes and the file holds 6000, which leaves 2000 frames
    // missing.
    return wav_of(1, 1, 16, rate, bytes_of(samples), 2 * declared_frames);
}

// The sum of two sines with no randomness, so that every run gets the same samples. The amplitudes
// add up to at most 12000, well inside 16 bits, which also lets cancelling() negate each sample.
std::vector<std::int16_t> tone_samples(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t k = 0; k < count; ++k) {
        samples[k] = static_cast<std::int16_t>(9000.0 * std::sin(static_cast<double>(k) * 0.05) +
                                               3000.0 * std::sin(static_cast<double>(k) * 0.31));
    }
    return samples;
}

// The usual recording of these tests. A `declared` above `count` gives a file that is cut short.
Bytes tone(std::size_t count, std::uint32_t rate, std::size_t declared) {
    return wav(tone_samples(count), rate, declared);
}

// Every file under a folder with its bytes (a link as its target's name).
std::map<std::string, Bytes> snapshot(const TempDir& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        // Names are relative to the folder and use forward slashes, so the tables can write
        // folder.wav/take.staircase.wav on any system.
        const std::string name = entry.path().lexically_relative(dir.path()).generic_string();
        // Links are asked for first because is_regular_file follows them: link.wav would otherwise
        // be recorded with the bytes of take.wav.
        if (entry.is_symlink()) {
            files[name] = Bytes{'-', '>'};
        } else if (entry.is_regular_file()) {
            files[name] = read_file(entry.path().string());
        } else {
            // Folders get an entry with no bytes, so one that appears or vanishes still changes
            // the map.
            files[name] = {};
        }
    }
    return files;
}

// A folder with recordings and streams of every kind the cases need.
void fill(const TempDir& dir) {
    write_file(dir / "take.wav", tone(4000, 8000, 4000));
    // 3000 frames held and 5000 declared: the source of the warning about 2000 missing frames.
    write_file(dir / "cut.wav", tone(3000, 8000, 5000));
    write_file(dir / "seven.wav", tone(7, 8000, 7));
    write_file(dir / "empty.wav", {});
    write_file(dir / "text.wav", {'h', 'e', 'l', 'l', 'o', '\n'});
    // Three bytes of stream give a staircase of 8 * 3 + 1 = 25 levels, the number that the
    // messages of successful dmdec rows state. The file is also what makes dmenc's default output
    // for take.wav exist already.
    write_file(dir / "take.dm", {0x55, 0xAA, 0x0F});
    std::filesystem::create_directory(dir / "folder.wav");
    if (symbolic_link_obstacle() == nullptr) {
        // The link's target is relative, so it is looked up beside the link and leads to this
        // folder's take.wav.
        std::filesystem::create_symlink("take.wav", dir / "link.wav");
    }
}

// One command line run in a folder made by fill(). The files outside `written` must come out of
// the run exactly as they went in.
struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    int status;
    std::string message;               // a part of standard error
    std::vector<std::string> written;  // new or replaced files
};

void run_case(const Case& c) {
    SCOPED_TRACE(c.name);
    // A case depends on links when one of its arguments begins with "link.". A new case that uses
    // link.wav under another spelling, such as ./link.wav, would not be recognised here and would
    // run where no link could be made.
    const bool linked = std::any_of(c.arguments.begin(), c.arguments.end(),
                                    [](const std::string& argument) { return argument.starts_with("link."); });
    if (linked && symbolic_link_obstacle() != nullptr) {
        left_out(c.name, symbolic_link_obstacle());
        return;
    }
    TempDir dir;
    fill(dir);
    // The snapshot is taken after fill() and before the run, so a difference between the two maps
    // comes from the program alone.
    const std::map<std::string, Bytes> before = snapshot(dir);
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult result = run_program(c.program, c.arguments, options);
    EXPECT_EQ(result.status, c.status) << result.err;
    // The message may be any part of standard error. An empty one is found at position 0 and so
    // accepts whatever was printed.
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    std::map<std::string, Bytes> after = snapshot(dir);
    for (const std::string& name : c.written) {
        EXPECT_EQ(after.count(name), 1U) << name << " is not written";
        // An output must differ from what stood there before. For a new name the comparison is
        // with no bytes, so an empty output fails as well. Indexing `after` may add an entry for a
        // file that is missing; the erase that follows takes it out again.
        EXPECT_NE(after[name], before.count(name) == 1 ? before.at(name) : Bytes{}) << name << " is not written";
        after.erase(name);
    }
    std::map<std::string, Bytes> kept = before;
    for (const std::string& name : c.written) {
        kept.erase(name);
    }
    // With the outputs removed from both maps, the rest must be equal. This catches changed
    // inputs, deleted files and stray temporary files alike.
    EXPECT_EQ(after, kept) << "files other than the outputs changed";
}

TEST(SoundFiles, WrongCommandLinesAreRefusedWithStatus2BeforeAnyFileIsTouched) {
    const std::string usage = "Try 'dmenc --help' for more information.";
    // Every row expects status 2 and an empty `written`, so run_case also demands an untouched
    // folder. The gain rows separate two rules: -12.3 lies in the range but not on the 0.25 grid,
    // while -48.25 lies on the grid but below the range. The input ./take.flac does not exist, and
    // the clash of output names is reported all the same.
    const std::vector<Case> cases = {
        {"no arguments", dmenc, {}, 2, "Usage: dmenc [OPTION]... -r HZ FILE...\n" + usage, {}},
        {"no rate", dmenc, {"take.wav"}, 2, "dmenc: the rate is missing", {}},
        {"no rate for dmdec", dmdec, {"take.dm"}, 2, "dmdec: the rate is missing: -r HZ", {}},
        {"rate too low", dmenc, {"-r", "999", "take.wav"}, 2, "from 1000 to 768000, not '999'", {}},
        {"rate not whole", dmenc, {"--rate=8000.5", "take.wav"}, 2, "not '8000.5'", {}},
        {"no file", dmenc, {"-r8000"}, 2, "dmenc: no input file", {}},
        {"gain off the grid", dmenc, {"-r8000", "--gain=-12.3", "take.wav"}, 2, "steps of 0.25, not '-12.3'", {}},
        {"gain below -48", dmenc, {"-r8000", "--gain=-48.25", "take.wav"}, 2, "not '-48.25'", {}},
        {"gain above 0", dmenc, {"-r8000", "--gain=1", "take.wav"}, 2, "not '1'", {}},
        {"unknown encoder",
         dmenc,
         {"-r8000", "--encoder=fast", "take.wav"},
         2,
         "the encoder must be pack, samples or recording, not 'fast'",
         {}},
        {"unknown option", dmenc, {"-r8000", "-x", "take.wav"}, 2, "unknown option '-x'", {}},
        {"a name with a leading - before --", dmenc, {"-r8000", "-take.wav"}, 2, "unknown option '-t'", {}},
        {"-o with two inputs", dmenc, {"-r8000", "-o", "x.dm", "take.wav", "cut.wav"}, 2, "one input only", {}},
        {"--preview with two inputs",
         dmenc,
         {"-r8000", "--preview=p.wav", "take.wav", "cut.wav"},
         2,
         "one input only",
         {}},
        {"two inputs, one output",
         dmenc,
         {"-r8000", "take.wav", "./take.flac"},
         2,
         "'take.wav' and './take.flac' would both write './take.dm'",
         {}},
        {"two outputs of one input",
         dmenc,
         {"-r8000", "--samples=take.dm", "take.wav"},
         2,
         "two outputs of 'take.wav' would be one file, 'take.dm'",
         {}},
        {"standard input twice", dmdec, {"-r8000", "-", "-"}, 2, "more than once", {}},
        {"format that libsndfile does not write",
         dmdec,
         {"-r8000", "-o", "x.mp4", "take.dm"},
         2,
         "libsndfile writes no format of extension '.mp4'",
         {}},
    };
    for (const Case& c : cases) {
        run_case(c);
    }
}

TEST(SoundFiles, BadInputsAndOutputsFailThatFileWithStatus1AndChangeNoFile) {
    // Here the command line is valid and the failure belongs to one file, hence status 1. A
    // recording cut short only earns a warning and keeps status 0. In a batch, one missing file
    // makes the status 1 but the good file is still written. Since fill() puts take.dm in place,
    // dmenc refuses take.wav without -f.
    const std::vector<Case> cases = {
        {"missing", dmenc, {"-r8000", "missing.wav"}, 1, "dmenc: 'missing.wav': cannot be opened: No such file", {}},
        {"directory", dmenc, {"-r8000", "folder.wav"}, 1, "dmenc: 'folder.wav': is a directory", {}},
        {"not sound", dmenc, {"-r8000", "text.wav"}, 1, "dmenc: 'text.wav': Format not recognised.", {}},
        {"empty", dmenc, {"-r8000", "empty.wav"}, 1, "dmenc: 'empty.wav': is empty", {}},
        {"empty stream", dmdec, {"-r8000", "empty.wav", "-o", "e.wav"}, 1, "dmdec: 'empty.wav': is empty", {}},
        {"fewer than 8 samples",
         dmenc,
         {"-r8000", "seven.wav"},
         1,
         "dmenc: 'seven.wav': A recording of fewer than 8 samples gives no stream.",
         {}},
        {"cut short",
         dmenc,
         {"-r8000", "cut.wav"},
         0,
         "dmenc: 'cut.wav': warning: cut short: 2000 frames of what its header says are missing",
         {"cut.dm"}},
        {"output exists", dmenc, {"-r8000", "take.wav"}, 1, "the output 'take.dm' exists (--force replaces it)", {}},
        {"output is the input",
         dmenc,
         {"-r8000", "-f", "-o", "./take.wav", "take.wav"},
         1,
         "the output './take.wav' is an input",
         {}},
        {"output is the input through a link",
         dmdec,
         {"-r8000", "-f", "-o", "link.wav", "take.wav"},
         1,
         "the output 'link.wav' is an input",
         {}},
        {"output in a missing folder",
         dmenc,
         {"-r8000", "-o", "missing/x.dm", "take.wav"},
         1,
         "cannot create a file beside 'missing/x.dm': No such file or directory",
         {}},
        {"output in a file",
         dmenc,
         {"-r8000", "-o", "take.wav/x.dm", "take.wav"},
         1,
         "cannot create a file beside 'take.wav/x.dm': Not a directory",
         {}},
        {"force leaves a directory",
         dmenc,
         {"-r8000", "-f", "-o", "folder.wav", "take.wav"},
         1,
         "exists and is not a regular file",
         {}},
        {"the others still done",
         dmenc,
         {"-r8000", "missing.wav", "cut.wav"},
         1,
         "'cut.wav': 8000 Hz, 3000 samples",
         {"cut.dm"}},
        {"forced", dmdec, {"-r8000", "-f", "-o", "cut.wav", "take.dm"}, 0, "25 levels at 8000 Hz", {"cut.wav"}},
    };
    for (const Case& c : cases) {
        run_case(c);
    }
}

TEST(SoundFiles, NamesAreTakenAsTheyAre) {
    // Each name would mean something else to a shell, a wildcard matcher or an option parser: a
    // space, a bracket set, a star and a leading dash.
    for (const std::string name : {"a take.wav", "take[1].wav", "*.wav", "-take.wav"}) {
        SCOPED_TRACE(name);
        if (const char* reason = file_name_obstacle(name)) {
            left_out(name, reason);
            continue;
        }
        TempDir dir;
        write_file(dir / name, tone(800, 8000, 800));
        // The decoy: both take[1].wav and *.wav, read as patterns, match take1.wav. It has 900
        // samples where the named file has 800, so a stream made from it would not have the
        // expected length.
        write_file(dir / "take1.wav", tone(900, 8000, 900));
        RunOptions options;
        options.working_directory = dir.path();
        // The -- ends the options; without it -take.wav would be read as the option -t.
        const RunResult result = run_program(dmenc, {"-r", "8000", "--", name}, options);
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string stem = name.substr(0, name.size() - 4);
        // 800 samples at 8 to a byte make a stream of 100 bytes.
        EXPECT_EQ(read_file(dir / (stem + ".dm")).size(), 100U);
        EXPECT_FALSE(file_exists(dir / "take1.dm"));
    }
}

// The staircase of the data chunk of an unsigned 8-bit mono WAV file.
Bytes levels_of_wav(const Bytes& file) {
    const std::string text(file.begin(), file.end());
    // Takes the first "data" in the file as the chunk's name. The 4 bytes after it are the length
    // and the levels start 8 bytes on.
    const std::size_t data = text.find("data");
    EXPECT_NE(data, std::string::npos);
    std::size_t length = 0;
    // The length is little-endian, so the bytes are read from the last to the first, each pushing
    // the earlier ones up by 8 bits. The file must really hold that many bytes, as the copy below
    // goes by the length alone.
    for (int k = 3; k >= 0; --k) {
        length = length << 8 | file.at(data + 4 + static_cast<std::size_t>(k));
    }
    const auto start = file.begin() + static_cast<std::ptrdiff_t>(data + 8);
    Bytes levels(start, start + static_cast<std::ptrdiff_t>(length));
    for (std::uint8_t& level : levels) {
        // Unsigned 8-bit WAV puts silence at 128, a sample file at 0. Subtracting 128 and keeping
        // the low byte undoes this: 128 becomes 0, 129 becomes 1 and 127 becomes FF, which is -1.
        level = static_cast<std::uint8_t>(level - 128);
    }
    return levels;
}

TEST(SoundFiles, StreamsPlayAsDmexpandsStaircaseAndTheSamplesPackAsDmpackPacksThem) {
    TempDir dir;
    RunOptions options;
    options.working_directory = dir.path();
    // One run leaves three files to check against each other: the samples for DMPACK, the stream
    // for DMEXPAND and dmdec, and the preview for dmdec's WAV file.
    const RunResult encoded = run_program(
        dmenc, {"-r", "8000", "--encoder=pack", "--samples=s.raw", "--preview=p.wav", "-o", "s.dm", sentence}, options);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    // The sentence is given by its full path, so the expression allows any folder before the name.
    EXPECT_TRUE(std::regex_search(encoded.err, std::regex("^'.*sentence.wav': 8000 Hz, 20201 samples, gain ")))
        << encoded.err;
    ASSERT_EQ(run_program(dmexpand, {dir / "s.dm", dir / "s.staircase.raw"}).status, 0);
    ASSERT_EQ(run_program(dmpack, {dir / "s.raw", dir / "packed.dm"}).status, 0);
    // Packing the samples that dmenc wrote must give dmenc's own stream, which ties --samples and
    // --encoder=pack to what DMPACK does.
    EXPECT_EQ(read_file(dir / "packed.dm"), read_file(dir / "s.dm"));
    const RunResult decoded = run_program(dmdec, {"-r", "8000", "s.dm"}, options);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // 20201 samples fill 2525 whole bytes of stream with one sample left over, and 2525 bytes give
    // 8 * 2525 + 1 = 20201 levels: the same number by two different ways.
    EXPECT_EQ(decoded.err, "'s.dm': 20201 levels at 8000 Hz to 's.staircase.wav'\n");
    EXPECT_EQ(levels_of_wav(read_file(dir / "s.staircase.wav")), read_file(dir / "s.staircase.raw"));
    EXPECT_EQ(read_file(dir / "p.wav"), read_file(dir / "s.staircase.wav"));
    // Through standard input and output, the same bytes.
    options.stdin_data = std::string(reinterpret_cast<const char*>(read_file(dir / "s.dm").data()), 2525);
    // The input is passed with its length of 2525 bytes, so zero bytes in the stream do not end it
    // early. With -q and no -o, the WAV file goes to standard output.
    const RunResult piped = run_program(dmdec, {"-r", "8000", "-q", "-"}, options);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), read_file(dir / "s.staircase.wav"));
}

// Each word of --encoder against what it names: DMPACK's and DMBEST's streams
// of the sample file that dmenc writes beside, or least squares against the
// recording, the default; 1.2.0's word best named that one.
TEST(SoundFiles, EachEncoderWordGivesItsEncodersStreamAndTheOldWordItsOldOne) {
    TempDir dir;
    RunOptions options;
    options.working_directory = dir.path();
    // Runs dmenc on the sentence with the given encoder option, or none, and leaves name.raw and
    // name.dm in the folder. The gain is fixed because the search may settle on a different one
    // for each encoder, and then the samples of the runs could not be compared.
    const auto streams = [&](const std::vector<std::string>& encoder, const std::string& name) {
        std::vector<std::string> arguments = {"-r", "8000", "--gain=-18", "--samples=" + name + ".raw"};
        arguments.insert(arguments.end(), encoder.begin(), encoder.end());
        arguments.insert(arguments.end(), {"-o", name + ".dm", sentence});
        const RunResult encoded = run_program(dmenc, arguments, options);
        EXPECT_EQ(encoded.status, 0) << name << ": " << encoded.err;
    };
    streams({}, "default");
    const Bytes samples = read_file(dir / "default.raw");
    ASSERT_EQ(run_program(dmpack, {dir / "default.raw", dir / "dmpack.dm"}).status, 0);
    ASSERT_EQ(run_program(dmbest, {dir / "default.raw", dir / "dmbest.dm"}).status, 0);
    const Bytes against_recording = read_file(dir / "default.dm");
    // If these two streams were equal, the comparisons below could not tell the word samples from
    // the word recording.
    ASSERT_NE(against_recording, read_file(dir / "dmbest.dm"));
    struct Word {
        std::string word;
        Bytes stream;
    };
    // The expected streams are read into memory before the loop, which then writes files named
    // after the words beside them.
    const std::vector<Word> words = {
        {"pack", read_file(dir / "dmpack.dm")},
        {"samples", read_file(dir / "dmbest.dm")},
        {"recording", against_recording},
        {"best", against_recording},
    };
    for (const Word& w : words) {
        SCOPED_TRACE(w.word);
        streams({"--encoder=" + w.word}, w.word);
        EXPECT_EQ(read_file(dir / (w.word + ".dm")), w.stream);
        // The choice of encoder must not touch the samples themselves: at one gain they are the
        // same for all the words.
        EXPECT_EQ(read_file(dir / (w.word + ".raw")), samples);
    }
    // The help tells of the words of now, not of the old one.
    const RunResult help = run_program(dmenc, {"--help"});
    const std::size_t start = help.out.find("      --encoder=pack|samples|recording\n");
    ASSERT_NE(start, std::string::npos) << help.out;
    // Cuts out the help from the --encoder line up to the first --gain= in the text, which relies
    // on --gain being described after --encoder. The search for the old word is then not misled by
    // other options.
    const std::string encoder_help = help.out.substr(start, help.out.find("--gain=") - start);
    EXPECT_EQ(encoder_help.find("best"), std::string::npos) << encoder_help;
}

// FNV-1a's 64 bits of a stream.
std::uint64_t digest(const Bytes& bytes) {
    std::uint64_t hash = 0xCBF29CE484222325;
    for (const std::uint8_t byte : bytes) {
        // The byte is mixed in before the multiplication, which is what makes this the 1a variant.
        // The product wraps modulo 2^64, as unsigned arithmetic does, and no bytes at all give the
        // starting value.
        hash = (hash ^ byte) * 0x100000001B3;
    }
    return hash;
}

// Resampled, a lossless file gives on every build (natively, under qemu,
// Wine and Node) the stream and line of native x86-64 dmenc with Debian 12's
// libsndfile and libsoxr: their resamplers differ in the last bit of a few
// samples, too little to move a stream. A lossy file's decoders differ more
// (vector code or portable): its stream may differ, but not its gain, nor
// its SNR by more than 0.01 dB. Every build ends the samples where x86-64's
// libsoxr does.
TEST(SoundFiles, ResampledEveryBuildGivesTheNativeStreamOfALosslessFileAndTheGainOfALossyOne) {
    // One row per rate and encoder. The speech is held to a digest of its stream and its complete
    // line of figures, the effects only to the gain and, within a tolerance, the SNR.
    struct Expected {
        std::string rate;
        std::string encoder;
        std::uint64_t speech_digest;
        std::string speech;
        std::string effects_gain;
        double effects_snr;
    };
    const std::vector<Expected> table = {
        {"8000", "pack", 0xCD9914674366A2FB,
         "20201 samples, gain -20 dB, SNR 1.32 dB, overload 17.45 %, largest gap 13.8125", "-27.25", 3.86},
        {"8000", "samples", 0x125720E97D7D4534,
         "20201 samples, gain -18.75 dB, SNR 2.63 dB, overload 20.2 %, largest gap 12.625", "-27", 4.39},
        {"8000", "recording", 0x45FF39C07AA4A85E,
         "20201 samples, gain -19.5 dB, SNR 2.88 dB, overload 9.53 %, largest gap 11.5625", "-27.75", 4.8},
        {"22050", "pack", 0x46A804C71513C5CB,
         "55678 samples, gain -19.75 dB, SNR 3.96 dB, overload 15.36 %, largest gap 11.8125", "-24", 4.98},
        {"22050", "samples", 0x333964C58FF2F967,
         "55678 samples, gain -17.75 dB, SNR 5.54 dB, overload 18.82 %, largest gap 11.6875", "-23.5", 5.64},
        {"22050", "recording", 0x96FE7491B5C48885,
         "55678 samples, gain -18.5 dB, SNR 6.09 dB, overload 5.35 %, largest gap 10.8125", "-24.75", 6.14},
    };
    TempDir dir;
    // The recordings are copied into the folder under short names so that the printed lines show
    // those names whatever the paths of the originals.
    write_file(dir / "speech.wav", read_file(sentence));
    write_file(dir / "effects.ogg", read_file(effects_ogg));
    RunOptions options;
    options.working_directory = dir.path();
    // Captures the gain and the SNR and leaves the rate and the sample count open.
    const std::regex effects_line("'effects.ogg': [0-9]+ Hz, [0-9]+ samples, gain (-?[0-9.]+) dB, SNR ([0-9.]+) dB");
    for (const Expected& e : table) {
        SCOPED_TRACE(e.rate + " Hz, --encoder=" + e.encoder);
        // All the rows write the same speech.dm and effects.dm, so -f is needed from the second
        // row on.
        const RunResult encoded =
            run_program(dmenc, {"-f", "-r", e.rate, "--encoder=" + e.encoder, "speech.wav", "effects.ogg"}, options);
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        // The text searched for runs from the quoted name to the line's end, so extra or missing
        // digits in the last figure would show too.
        EXPECT_NE(encoded.err.find("'speech.wav': " + e.rate + " Hz, " + e.speech + "\n"), std::string::npos)
            << encoded.err;
        EXPECT_EQ(digest(read_file(dir / "speech.dm")), e.speech_digest);
        std::smatch effects;
        ASSERT_TRUE(std::regex_search(encoded.err, effects, effects_line)) << encoded.err;
        // The gain is compared as printed text, so it must match exactly, without the allowance
        // that the SNR gets.
        EXPECT_EQ(effects[1].str(), e.effects_gain);
        // A hundredth of a dB, as the figures are printed.
        EXPECT_NEAR(std::stod(effects[2].str()), e.effects_snr, 0.011);
    }
    // 1.5 s at 48000 Hz is 16537.5 samples at 11025 Hz: the half counts as
    // libsoxr counts it in doubles, not as the 387 would.
    write_file(dir / "half.wav", tone(72000, 48000, 72000));
    const RunResult half = run_program(dmenc, {"-f", "-r", "11025", "--gain=none", "half.wav"}, options);
    // 72000 frames * 11025 / 48000 is 16537.5, and the count must go up to 16538.
    ASSERT_EQ(half.status, 0) << half.err;
    EXPECT_NE(half.err.find("'half.wav': 11025 Hz, 16538 samples, "), std::string::npos) << half.err;
}

TEST(SoundFiles, APrintedGainGivenBackGivesTheSameStreamAndJobsKeepTheOrderOfTheInputs) {
    TempDir dir;
    for (const std::string name : {"a.wav", "b.wav", "c.wav"}) {
        // The character's code is added to the length: 3097, 3098 and 3099 frames for a, b and c.
        // The three recordings differ, so streams that were swapped between jobs would not match.
        write_file(dir / name, tone(3000 + name[0], 11025, 3000 + name[0]));
    }
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult searched = run_program(dmenc, {"-r", "8000", "-j", "3", "a.wav", "b.wav", "c.wav"}, options);
    ASSERT_EQ(searched.status, 0) << searched.err;
    // Matches a whole line of figures and captures the letter of the file and its gain. A line in
    // another shape is passed over and is then missing from `order`.
    const std::regex line(
        "'(.)\\.wav': 8000 Hz, [0-9]+ samples, gain (-?[0-9.]+) dB, SNR [0-9.]+ dB, overload [0-9.]+ "
        "%, largest gap [0-9.]+\n");
    std::string order;
    for (auto m = std::sregex_iterator(searched.err.begin(), searched.err.end(), line); m != std::sregex_iterator();
         ++m) {
        order += (*m)[1].str();
        // The gain is passed back exactly as printed, so printing must lose nothing that matters
        // to the stream. Writing to standard output leaves the .dm file of the search in place for
        // the comparison.
        const RunResult given =
            run_program(dmenc, {"-r", "8000", "--gain=" + (*m)[2].str(), "-o", "-", (*m)[1].str() + ".wav"}, options);
        EXPECT_EQ(Bytes(given.out.begin(), given.out.end()), read_file(dir / ((*m)[1].str() + ".dm")));
    }
    // This checks the order of the lines and also that the loop ran three times: with no match at
    // all, the comparisons inside it would have been passed without being made.
    EXPECT_EQ(order, "abc") << searched.err;
}

TEST(SoundFiles, ThreadsThatShareAFilesGainSearchFindWhatOneThreadFinds) {
    // A tone, loud noise, near silence, the spoken sentence and a long file,
    // each alone and together: -j 8 gives a lone file's search the threads
    // that have no file of their own.
    TempDir dir;
    std::vector<std::int16_t> noise(20000);
    std::uint32_t state = 7;
    for (std::int16_t& sample : noise) {
        // A linear congruential generator whose unsigned product wraps at 32 bits. Starting from a
        // fixed state, it gives the same noise in each run, and the upper 16 bits are used as a
        // sample over the full range.
        state = state * 1664525U + 1013904223U;
        sample = static_cast<std::int16_t>(state >> 16);
    }
    std::vector<std::int16_t> hush(20000, 0);
    // One sample of 3 among zeros: the file is nearly silent but still has a peak to work out a
    // gain from.
    hush[9000] = 3;
    write_file(dir / "tone.wav", tone(20000, 11025, 20000));
    write_file(dir / "noise.wav", wav(noise, 11025, noise.size()));
    write_file(dir / "hush.wav", wav(hush, 11025, hush.size()));
    write_file(dir / "sentence.wav", read_file(sentence));
    constexpr std::size_t long_frames = std::size_t{6} * 22050;
    write_file(dir / "long.wav", tone(long_frames, 22050, long_frames));
    // The first batch has several files to spread over the threads. The two others hold a single
    // file, so that with -j 8 the threads have just that file's search to share.
    const std::vector<std::vector<std::string>> batches = {
        {"tone.wav", "noise.wav", "hush.wav", "sentence.wav", "long.wav"}, {"long.wav"}, {"noise.wav"}};
    for (const std::vector<std::string>& names : batches) {
        // For each -j value, the complete standard error and the stream of each input. The maps
        // are filled in the inner loop and compared once both runs are done.
        std::map<std::string, std::pair<std::string, std::map<std::string, Bytes>>> runs;
        for (const std::string jobs : {"1", "8"}) {
            SCOPED_TRACE(names.front() + " and on, -j " + jobs);
            // The second run of a batch, and later batches, find streams from the runs before, so
            // -f lets them be replaced.
            std::vector<std::string> arguments = {"-r", "22050", "-f", "-j", jobs};
            arguments.insert(arguments.end(), names.begin(), names.end());
            RunOptions options;
            options.working_directory = dir.path();
            const RunResult result = run_program(dmenc, arguments, options);
            EXPECT_EQ(result.status, 0) << result.err;
            std::map<std::string, Bytes> streams;
            for (const std::string& name : names) {
                streams[name] = read_file(dir / (name.substr(0, name.size() - 4) + ".dm"));
                EXPECT_FALSE(streams[name].empty()) << name;
            }
            runs[jobs] = {result.err, streams};
        }
        // Comparing all of standard error covers the gains, the other figures and the order of the
        // lines; the streams are compared next.
        EXPECT_EQ(runs["8"].first, runs["1"].first);
        EXPECT_EQ(runs["8"].second, runs["1"].second);
    }
}

// Whether the program holds a file of the folder open besides `except`: an
// output it writes, whether or not that file has a name yet.
bool holds_file_in(pid_t pid, const TempDir& dir, const std::string& except) {
    // The links under /proc show resolved paths, so the folder is resolved too. The slash at the
    // end keeps a neighbour whose name merely begins the same from matching.
    const std::string folder = std::filesystem::canonical(dir.path()).string() + "/";
    std::error_code error;
    // The error codes are there because the program may exit or close a descriptor while it is
    // being looked at. A folder that cannot be opened lists nothing, and a link that cannot be
    // read gives an empty path, which matches no folder.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // On Linux a file without a name still shows a path in its folder here, marked as deleted,
        // so the test of the beginning catches it as well. The input is left out because the
        // program holds that open from the start.
        if (target.starts_with(folder) && target != folder + except) {
            return true;
        }
    }
    return false;
}

// The inputs and what a run leaves in its folder, which a failed run must not add to.
std::vector<std::string> listing(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    // The order of a directory's entries is not specified, so they are sorted to compare with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Stops dmdec while it writes the staircase of a stream that never ends,
// endless.dm in the folder.
void stop_while_writing(const TempDir& dir, Stop how) {
    // The input is a named pipe, so the test decides when it ends. The helper returns a null
    // pointer when the pipe was made.
    ASSERT_EQ(make_fifo(dir / "endless.dm"), nullptr);
    RunOptions options;
    options.working_directory = dir.path();
    // The program has to be started before the writer is opened: opening a pipe to write waits
    // until someone has it open to read, and that is dmdec.
    const RunningProgram running = start_program(dmdec, {"-r", "8000", "endless.dm"}, options);
    std::ofstream writer(native_path(dir / "endless.dm"), std::ios::binary);
    const Bytes block(4096, 0x33);
    writer.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    // Without the flush the block could stay in the stream's own buffer and dmdec would have
    // nothing to decode.
    writer.flush();
    ASSERT_TRUE(writer.good());
    const auto started = std::chrono::steady_clock::now();
    const auto partial = [&] { return holds_file_in(running.pid, dir, "endless.dm"); };
    // Polls every 10 ms for an output in the folder and gives up after 20 seconds, so a program
    // that never opens one fails the check below instead of hanging the test.
    while (!partial() && std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(partial());
    stop_program(running, how);
    // The writer is closed only after the program has been waited for. Closing it earlier would
    // end the input, and dmdec could finish its output normally instead of being stopped.
    const RunResult stopped = wait_program(running);
    writer.close();
    // The program must have been ended by the stop; -1 is neither its success nor one of its own
    // failure statuses.
    EXPECT_EQ(stopped.status, -1);
}

TEST(SoundFiles, AStandardOutputThatFailsAndAnInterruptLeaveNothingBehind) {
    TempDir dir;
    write_file(dir / "take.dm", Bytes(4000, 0x5A));
    RunOptions full;
    full.working_directory = dir.path();
    full.standard_output = StandardOutput::File;
    // Writing to this device always fails for lack of space, so it stands in for a full disk
    // without filling one.
    if (const std::optional<std::string> device = linux_file("/dev/full")) {
        full.standard_output_file = *device;
        const RunResult failed = run_program(dmdec, {"-r", "8000", "-o", "-", "take.dm"}, full);
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.err.find("cannot write standard output: No space left on device"), std::string::npos)
            << failed.err;
    } else {
        left_out("a full device as standard output", "only Linux has /dev/full");
    }

    // Interrupted while the output is half written.
    SKIP_UNLESS_ABLE(stop_obstacle(Stop::Interrupt));
    SKIP_UNLESS_ABLE(interrupted_output_obstacle());
    stop_while_writing(dir, Stop::Interrupt);
    // What remains is the input and the pipe that the test made itself: neither a half-written
    // staircase nor a temporary file.
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"endless.dm", "take.dm"}));
}

TEST(SoundFiles, NamesInMessagesAreQuotedAsAShellReadsThemBack) {
    // A file name and the form in which messages must show it. Unprintable bytes are put between
    // $' and ' as escapes. A lone apostrophe gets double quotes, but not beside a $, which a shell
    // would expand inside them, so that name uses '\'' instead. Valid UTF-8 such as the accented
    // letter stays readable.
    struct Name {
        std::string file;
        std::string shown;
    };
    const std::vector<Name> names = {
        {"take.wav", "'take.wav'"},
        {"bad\xff\x1b[31mred.wav", "'bad'$'\\377\\033''[31mred.wav'"},
        {"two\nlines.wav", "'two'$'\\n''lines.wav'"},
        {"it's.wav", "\"it's.wav\""},
        {"it's $5.wav", "'it'\\''s $5.wav'"},
        {"\ttab.wav", "''$'\\t''tab.wav'"},
        {"caf\xc3\xa9.wav", "'caf\xc3\xa9.wav'"},
    };
    for (const Name& name : names) {
        SCOPED_TRACE(name.shown);
        // The byte FF occurs in no UTF-8 text, so it marks the name that needs a system where
        // names are arbitrary bytes.
        const bool bytes = std::any_of(name.file.begin(), name.file.end(), [](char c) { return c == '\xff'; });
        const char* reason = bytes ? byte_name_obstacle() : file_name_obstacle(name.file);
        if (reason != nullptr) {
            left_out(name.shown, reason);
            continue;
        }
        TempDir dir;
        // The header promises 2000 frames more than the file holds, so that the warning quotes the
        // name as well as the line of figures.
        write_file(dir / name.file, tone(3000, 8000, 5000));
        RunOptions options;
        options.working_directory = dir.path();
        const RunResult result = run_program(dmenc, {"-r", "8000", "--", name.file}, options);
        if (bytes && refuses_names_that_are_not_utf8()) {
            // It cannot be told from a name whose bytes the runtime replaced.
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err, "dmenc: the command line cannot be read as UTF-8\n");
            EXPECT_EQ(listing(dir), std::vector<std::string>{name.file});
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(result.err.starts_with("dmenc: " + name.shown + ": warning: cut short: 2000 frames")) << result.err;
        EXPECT_NE(result.err.find("\n" + name.shown + ": 8000 Hz, 3000 samples"), std::string::npos) << result.err;
        // One warning and one line of figures make two line breaks. A name printed raw would add a
        // third for the file whose name contains a newline.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
        // The first run left its output in place, so repeating the command without -f is refused,
        // which shows how an output's name is quoted.
        const RunResult again = run_program(dmenc, {"-r", "8000", "--", name.file}, options);
        // Builds the quoted output name from the quoted input name: five characters, .wav and the
        // closing quote, are taken off, then .dm and the same kind of quote are put back.
        // 'take.wav' becomes 'take.dm', and \"it's.wav\" keeps its double quotes.
        EXPECT_NE(again.err.find(": the output " + name.shown.substr(0, name.shown.size() - 5) + ".dm" +
                                 name.shown.back() + " exists"),
                  std::string::npos)
            << again.err;
    }
    // Values of the command line too.
    const RunResult value = run_program(dmenc, {"-r", "8000", "--encoder=\x1b[2J", "take.wav"});
    EXPECT_EQ(value.status, 2);
    EXPECT_NE(value.err.find("dmenc: the encoder must be pack, samples or recording, not ''$'\\033''[2J'\n"),
              std::string::npos)
        << value.err;
}

TEST(SoundFiles, AnOptionThatTakesAValueIsGivenOnceAndFlagsMayRepeat) {
    // The repetitions mix the spellings: short and long, joined and separate, the same value and
    // another. They are refused whether or not the values agree. The last row shows the opposite
    // for flags: -ff and -q with --quiet are accepted, and -f replaces the take.dm of fill().
    const std::vector<Case> cases = {
        {"-r twice", dmenc, {"-r8000", "-r", "8000", "take.wav"}, 2, "dmenc: option '--rate' (-r) is given twice", {}},
        {"--rate and -r", dmdec, {"--rate=8000", "-r8000", "take.dm"}, 2, "option '--rate' (-r) is given twice", {}},
        {"-o twice",
         dmenc,
         {"-r8000", "-o", "a.dm", "-ob.dm", "take.wav"},
         2,
         "option '--output' (-o) is given twice",
         {}},
        {"--gain twice",
         dmenc,
         {"-r8000", "--gain=-6", "--gain=auto", "take.wav"},
         2,
         "option '--gain' is given twice",
         {}},
        {"--encoder twice",
         dmenc,
         {"-r8000", "--encoder=pack", "--encoder", "best", "take.wav"},
         2,
         "option '--encoder' is given twice",
         {}},
        {"-j twice", dmdec, {"-r8000", "-j2", "-j", "3", "take.dm"}, 2, "option '--jobs' (-j) is given twice", {}},
        {"--output-dir twice",
         dmenc,
         {"-r8000", "--output-dir=folder.wav", "--output-dir=folder.wav", "take.wav"},
         2,
         "option '--output-dir' is given twice",
         {}},
        {"flags repeated", dmenc, {"-r8000", "-ff", "-q", "--quiet", "take.wav"}, 0, "", {"take.dm"}},
    };
    for (const Case& c : cases) {
        run_case(c);
    }
}

TEST(SoundFiles, DashHIsHelp) {
    for (const std::string& program : {dmenc, dmdec}) {
        SCOPED_TRACE(program);
        const RunResult help = run_program(program, {"--help"});
        const RunResult h = run_program(program, {"-h"});
        EXPECT_EQ(h.status, 0) << h.err;
        // The text of -h is compared with that of --help from the same program, so the help can be
        // reworded without changing this test.
        EXPECT_EQ(h.out, help.out);
        EXPECT_EQ(h.err, "");
        EXPECT_NE(h.out.find("  -h, --help "), std::string::npos) << h.out;
        EXPECT_NE(h.out.find("      --output-dir=DIR "), std::string::npos) << h.out;
    }
}

TEST(SoundFiles, OutputDirTakesEveryFilesOwnOutputUnderItsOwnName) {
    TempDir dir;
    // The inputs lie at two depths, which lets the listing at the end show that the folders of the
    // inputs are not recreated under out.
    std::filesystem::create_directories(dir / "in/deeper");
    std::filesystem::create_directory(dir / "out");
    write_file(dir / "in/a.wav", tone(4000, 8000, 4000));
    write_file(dir / "in/deeper/b.wav", tone(5000, 8000, 5000));
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult encoded =
        run_program(dmenc, {"-r", "8000", "--output-dir=out", "in/a.wav", "in/deeper/b.wav"}, options);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    // 4000 samples make 500 bytes and 5000 make 625, so the sizes also tell which input each
    // stream came from.
    EXPECT_EQ(read_file(dir / "out/a.dm").size(), 500U);
    EXPECT_EQ(read_file(dir / "out/b.dm").size(), 625U);
    // Here the option is written with a space rather than =, and the output goes into a folder
    // that already holds a.wav. The 500 bytes give 8 * 500 + 1 = 4001 levels.
    const RunResult decoded = run_program(dmdec, {"-r", "8000", "--output-dir", "in", "out/a.dm"}, options);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.err, "'out/a.dm': 4001 levels at 8000 Hz to 'in/a.staircase.wav'\n");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        files.push_back(entry.path().lexically_relative(dir.path()).generic_string());
    }
    std::sort(files.begin(), files.end());
    // The listing is complete, folders included, so an extra file or an out/deeper would fail
    // here.
    EXPECT_EQ(files, (std::vector<std::string>{"in", "in/a.staircase.wav", "in/a.wav", "in/deeper", "in/deeper/b.wav",
                                               "out", "out/a.dm", "out/b.dm"}));

    // A conflict in the options or the folder is a wrong command line, status 2. An output that
    // already exists concerns one file and gives status 1. The last row succeeds with -f.
    // folder.wav is a real folder here, made by fill() in spite of its name.
    const std::vector<Case> refused = {
        {"with -o",
         dmenc,
         {"-r8000", "--output-dir=folder.wav", "-o", "x.dm", "take.wav"},
         2,
         "dmenc: -o and --output-dir exclude each other",
         {}},
        {"a missing folder",
         dmdec,
         {"-r8000", "--output-dir=missing", "take.dm"},
         2,
         "dmdec: --output-dir 'missing' does not exist",
         {}},
        {"a file, not a folder",
         dmenc,
         {"-r8000", "--output-dir=take.wav", "take.wav"},
         2,
         "dmenc: --output-dir 'take.wav' is not a folder",
         {}},
        {"two inputs, one name there",
         dmenc,
         {"-r8000", "--output-dir=folder.wav", "take.wav", "./take.wav"},
         2,
         "'take.wav' and './take.wav' would both write 'folder.wav/take.dm'",
         {}},
        {"standard input", dmdec, {"-r8000", "--output-dir=folder.wav", "-"}, 2, "standard input has no name", {}},
        {"an output there that exists",
         dmenc,
         {"-r8000", "--output-dir=.", "take.wav"},
         1,
         "dmenc: 'take.wav': the output './take.dm' exists (--force replaces it)",
         {}},
        {"forced there",
         dmdec,
         {"-r8000", "-f", "--output-dir=folder.wav", "take.dm"},
         0,
         "25 levels",
         {"folder.wav/take.staircase.wav"}},
    };
    for (const Case& c : refused) {
        run_case(c);
    }
}

TEST(SoundFiles, ForceKeepsTheModeOfWhatItReplacesAndWritesThroughALinkToItsTarget) {
    using std::filesystem::perms;
    TempDir dir;
    write_file(dir / "take.wav", tone(4000, 8000, 4000));
    write_file(dir / "private.dm", {1, 2, 3});
    // The three existing outputs get different modes, so each one's own mode has to be kept and
    // not some common default.
    std::filesystem::permissions(native_path(dir / "private.dm"), perms::owner_read | perms::owner_write);
    write_file(dir / "read-only.dm", {7, 8, 9});
    std::filesystem::permissions(native_path(dir / "read-only.dm"), perms::owner_read);
    std::filesystem::create_directory(dir / "streams");
    write_file(dir / "streams/kept.dm", {4, 5, 6});
    std::filesystem::permissions(native_path(dir / "streams/kept.dm"),
                                 perms::owner_read | perms::owner_write | perms::group_read);
    const bool linked = symbolic_link_obstacle() == nullptr;
    if (linked) {
        // The target is relative to the link's own folder, so it reaches streams/kept.dm wherever
        // the temporary folder lies.
        std::filesystem::create_symlink("streams/kept.dm", dir / "link.dm");
    } else {
        left_out("a link replaced through", symbolic_link_obstacle());
    }
    RunOptions options;
    options.working_directory = dir.path();
    for (const std::string output : {"private.dm", "read-only.dm", "link.dm"}) {
        if (!linked && output == "link.dm") {
            continue;
        }
        const RunResult forced = run_program(dmenc, {"-r", "8000", "-f", "-o", output, "take.wav"}, options);
        EXPECT_EQ(forced.status, 0) << forced.err;
    }
    // Reports on the path itself without following a link; otherwise link.dm would look like the
    // regular file it points to.
    const auto status = [](const std::string& path) { return std::filesystem::symlink_status(native_path(path)); };
    EXPECT_EQ(read_file(dir / "private.dm").size(), 500U);
    // All the outputs come from the same input with the same options, so private.dm serves as the
    // expected stream for the others.
    EXPECT_EQ(read_file(dir / "read-only.dm"), read_file(dir / "private.dm"));
    if (const char* const reason = read_only_obstacle()) {
        left_out("a read-only file replaced read-only", reason);
    } else {
        // This must be checked before write permission is added just below, after which the bit
        // would be set in any case.
        EXPECT_EQ(status(dir / "read-only.dm").permissions() & perms::owner_write, perms::none);
    }
    // So that the folder can go.
    std::filesystem::permissions(native_path(dir / "read-only.dm"), perms::owner_write,
                                 std::filesystem::perm_options::add);
    if (linked) {
        // Replacing through a link must leave the link as it was, still with its relative target,
        // and put the new stream into the file it points to.
        EXPECT_EQ(status(dir / "link.dm").type(), std::filesystem::file_type::symlink);
        EXPECT_EQ(std::filesystem::read_symlink(dir / "link.dm").generic_string(), "streams/kept.dm");
        EXPECT_EQ(status(dir / "streams/kept.dm").type(), std::filesystem::file_type::regular);
        EXPECT_EQ(read_file(dir / "streams/kept.dm"), read_file(dir / "private.dm"));
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        files.push_back(entry.path().lexically_relative(dir.path()).generic_string());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = {"link.dm", "private.dm",      "read-only.dm",
                                         "streams", "streams/kept.dm", "take.wav"};
    if (!linked) {
        // The list is sorted and link.dm is its first name, so dropping the first entry is right
        // only as long as it stays there.
        expected.erase(expected.begin());
    }
    EXPECT_EQ(files, expected);
    // The other modes, where the system keeps them.
    SKIP_UNLESS_ABLE(mode_bits_obstacle());
    EXPECT_EQ(status(dir / "private.dm").permissions(), perms::owner_read | perms::owner_write);
    // Owner write is expected here because it was added above so that the folder can be removed;
    // the program itself had left the file read-only.
    EXPECT_EQ(status(dir / "read-only.dm").permissions(), perms::owner_read | perms::owner_write);
    EXPECT_EQ(status(dir / "streams/kept.dm").permissions(),
              perms::owner_read | perms::owner_write | perms::group_read);
}

TEST(SoundFiles, AClosedFullOrBrokenOutputFailsWithItsReasonAndLeavesNothing) {
    // The folder serves all the cases, which works because each must leave exactly the two inputs
    // behind. They are large enough to pass the limit of 4096 bytes: 40000 samples give a stream
    // of 5000 bytes and 5000 bytes of stream give 40001 levels.
    TempDir dir;
    write_file(dir / "take.wav", tone(40000, 8000, 40000));
    write_file(dir / "take.dm", Bytes(5000, 0x5A));
    const std::vector<std::string> inputs = {"take.dm", "take.wav"};
    // One run whose output goes wrong: where standard output leads, an optional limit on file size
    // in bytes, and a part of the message that must name the reason.
    struct Failing {
        std::string name;
        std::string program;
        std::vector<std::string> arguments;
        StandardOutput standard_output;
        std::optional<std::uint64_t> file_size_limit;
        std::string message;
    };
    // The two rows with the same limited dmenc command check the text before and after the
    // extension, since it is left open whether the stream or the sample file is the one that
    // fails. The broken pipe of dmenc also asks for piped.raw, which must not stay behind although
    // the file itself could be written.
    const std::vector<Failing> cases = {
        {"closed standard output",
         dmenc,
         {"-o", "-", "take.wav"},
         StandardOutput::Closed,
         {},
         "dmenc: 'take.wav': cannot write standard output: Bad file descriptor\n"},
        {"closed standard output of dmdec",
         dmdec,
         {"-o", "-", "take.dm"},
         StandardOutput::Closed,
         {},
         "dmdec: 'take.dm': cannot write standard output: Bad file descriptor\n"},
        {"a file-size limit",
         dmenc,
         {"-o", "limited.dm", "--samples=limited.raw", "take.wav"},
         StandardOutput::Captured,
         4096,
         "dmenc: 'take.wav': cannot write 'limited."},
        {"a file-size limit, its reason",
         dmenc,
         {"-o", "limited.dm", "--samples=limited.raw", "take.wav"},
         StandardOutput::Captured,
         4096,
         "': File too large\n"},
        {"a file-size limit on dmdec",
         dmdec,
         {"-o", "limited.wav", "take.dm"},
         StandardOutput::Captured,
         4096,
         "File too large"},
        {"a broken pipe",
         dmenc,
         {"-o", "-", "--samples=piped.raw", "take.wav"},
         StandardOutput::BrokenPipe,
         {},
         "dmenc: 'take.wav': cannot write standard output: Broken pipe\n"},
        {"a broken pipe from dmdec",
         dmdec,
         {"-o", "-", "take.dm"},
         StandardOutput::BrokenPipe,
         {},
         "dmdec: 'take.dm': cannot write standard output: Broken pipe\n"},
    };
    for (const Failing& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file_size_limit && file_size_limit_obstacle() != nullptr) {
            left_out(c.name, file_size_limit_obstacle());
            continue;
        }
        if (const char* const reason =
                c.standard_output == StandardOutput::Closed ? closed_output_obstacle() : nullptr) {
            left_out(c.name, reason);
            continue;
        }
        RunOptions options;
        options.working_directory = dir.path();
        options.standard_output = c.standard_output;
        options.file_size_limit = c.file_size_limit;
        std::vector<std::string> arguments = {"-r", "8000"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult result = run_program(c.program, arguments, options);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Checked after each case, so a leftover is reported under the name of the run that caused
        // it.
        EXPECT_EQ(listing(dir), inputs);
    }
}

TEST(SoundFiles, AKilledRunLeavesNoFileWhereTheSystemOffersUnnamedOnes) {
    TempDir dir;
    SKIP_UNLESS_ABLE(unnamed_file_obstacle(dir.path()));
    SKIP_UNLESS_ABLE(stop_obstacle(Stop::Kill));
    // A kill cannot be caught, so the program gets no chance to clean up. Nothing can be left only
    // if the unfinished output never had a name, which is why the test needs a system with unnamed
    // files.
    stop_while_writing(dir, Stop::Kill);
    EXPECT_EQ(listing(dir), std::vector<std::string>{"endless.dm"});
}

// Appends all 4 bytes, highest first: 8000 becomes 00 00 1F 40. It is the counterpart of put_le
// for AU headers.
void put_be(Bytes& bytes, std::uint32_t value) {
    for (int k = 3; k >= 0; --k) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }
}

// A 16-bit mono AU file whose header says `declared` frames.
Bytes au(std::size_t count, std::uint32_t declared) {
    Bytes bytes{'.', 's', 'n', 'd'};
    // The fields are the offset of the sound, its length in bytes, the encoding for 16-bit
    // integers, the rate and the channels. A length of all ones means unknown in AU, so it is
    // passed on as it is: doubling it would make it 0xFFFFFFFE, an ordinary and enormous length.
    for (const std::uint32_t field : {24U, declared == ~0U ? ~0U : 2 * declared, 3U, 8000U, 1U}) {
        put_be(bytes, field);
    }
    for (const std::int16_t sample : tone_samples(count)) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
        bytes.push_back(static_cast<std::uint8_t>(sample));
    }
    return bytes;
}

// A 16-bit mono RF64 file whose ds64 chunk says `declared_bytes` of data.
Bytes rf64(std::size_t count, std::uint64_t declared_bytes) {
    Bytes bytes{'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'd', 's', '6', '4'};
    // The ds64 chunk holds three 64-bit numbers and a 32-bit table length: 3 * 8 + 4 = 28 bytes.
    put_le(bytes, 28, 4);
    // The sizes of the whole file, of the data and the count of frames. The first adds 72: 4 bytes
    // of WAVE, 36 of the ds64 chunk with its header, 24 of the fmt chunk and 8 of the data chunk's
    // header. With 2^62 declared bytes the sum still fits in 64 bits.
    for (const std::uint64_t field : {declared_bytes + 72, declared_bytes, declared_bytes / 2}) {
        put_le(bytes, static_cast<std::uint32_t>(field), 4);
        put_le(bytes, static_cast<std::uint32_t>(field >> 32), 4);
    }
    put_le(bytes, 0, 4);
    const Bytes wave = tone(count, 8000, count);
    bytes.insert(bytes.end(), wave.begin() + 12, wave.begin() + 40);  // fmt, and "data"
    // The 32-bit size is set to all ones, which tells a reader of RF64 to take the size from ds64.
    // It replaces bytes 40 to 43 of the WAV file, which the two copies around it leave out.
    put_le(bytes, 0xFFFFFFFF, 4);
    bytes.insert(bytes.end(), wave.begin() + 44, wave.end());
    return bytes;
}

// A stereo 16-bit WAV file whose right channel is the left one negated.
Bytes cancelling(std::size_t count) {
    std::vector<std::int16_t> frames;
    for (const std::int16_t sample : tone_samples(count)) {
        frames.push_back(sample);
        // Each frame holds a sample and its negative, so the mean of the two channels is exactly 0
        // throughout while either channel alone is a full tone.
        frames.push_back(static_cast<std::int16_t>(-sample));
    }
    return wav_of(1, 2, 16, 8000, bytes_of(frames), 4 * count);
}

TEST(SoundFiles, RecordingsAreTakenForWhatTheyHoldWhateverTheirHeadersSay) {
    // One recording with dmenc's extra options, and what standard error must and must not contain.
    struct Reading {
        std::string name;
        Bytes file;
        std::vector<std::string> options;
        int status;
        std::string message;  // a part of standard error, or none
        std::string absent;   // what standard error must not hold
    };
    // The declared sizes are chosen for the warning: the AU file promises 5000 frames and the RF64
    // file 10000 bytes, again 5000 frames, while both hold 3000. A length that is unknown, or left
    // unset by a writer to a pipe, is no promise and must give no warning.
    const std::vector<Reading> readings = {
        {"AU cut short", au(3000, 5000), {}, 0, "warning: cut short: 2000 frames of what its header says", ""},
        {"RF64 cut short", rf64(3000, 10000), {}, 0, "warning: cut short: 2000 frames of what its header says", ""},
        {"RF64 claiming 2^62 bytes", rf64(3000, std::uint64_t{1} << 62), {}, 0, "warning: cut short: ", ""},
        {"AU of no stated length", au(3000, ~0U), {}, 0, "3000 samples", "warning"},
        {"WAV from a pipe", read_file(wav_piped_by_sox), {}, 0, "4000 samples", "warning"},
        {"AIFF from a pipe", read_file(aiff_piped_by_sox), {}, 0, "4000 samples", "warning"},
        {"channels that cancel",
         cancelling(4000),
         {},
         0,
         "warning: its 2 channels cancel: their mean is silence (--channel=N takes one alone)",
         ""},
        {"one channel of them", cancelling(4000), {"--channel=2"}, 0, "4000 samples", "warning"},
        {"a channel past the last", cancelling(4000), {"--channel=3"}, 1, "has 2 channels, not a channel 3", ""},
    };
    for (const Reading& reading : readings) {
        SCOPED_TRACE(reading.name);
        TempDir dir;
        write_file(dir / "in.snd", reading.file);
        std::vector<std::string> arguments = {"-r", "8000", "-o", "-"};
        arguments.insert(arguments.end(), reading.options.begin(), reading.options.end());
        arguments.push_back(dir / "in.snd");
        const RunResult result = run_program(dmenc, arguments);
        EXPECT_EQ(result.status, reading.status) << result.err;
        EXPECT_NE(result.err.find(reading.message), std::string::npos) << result.err;
        // An empty text is found in any string, so without this condition the check would fail for
        // rows that forbid nothing.
        if (!reading.absent.empty()) {
            EXPECT_EQ(result.err.find(reading.absent), std::string::npos) << result.err;
        }
    }
    // libsndfile only estimates an MP3's length, and sox's MP3 files fall
    // short of the estimate: no warning of what was never claimed.
    if (const char* obstacle = host_tool_obstacle()) {
        left_out("an MP3 file of sox's", obstacle);
    } else {
        TempDir dir;
        const RunResult made =
            run_host_tool({"sox", "-n", "-r", "44100", "-c", "2", dir / "sox.mp3", "synth", "1.5", "pluck", "C3"});
        ASSERT_EQ(made.status, 0) << made.err;
        const RunResult result = run_program(dmenc, {"-r", "11025", "-o", "-", dir / "sox.mp3"});
        // Success without the word warning is enough: the exact number of samples in an MP3 file
        // is not checked.
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;
    }
    // A file that tells no length holds what it holds.
    if (const std::optional<std::string> status = linux_file("/proc/self/status")) {
        // The system reports a size of 0 for this file although reading it gives text. The
        // expected refusal is about the format, so the file must have been read and not taken for
        // empty.
        const RunResult told = run_program(dmenc, {"-r", "8000", "-o", "-", *status});
        EXPECT_NE(told.err.find("'" + *status + "': Format not recognised."), std::string::npos) << told.err;
    } else {
        left_out("a file that tells no length", "only Linux has /proc");
    }
}

TEST(SoundFiles, ATinyPeakTakesItsGainAndAFewSamplesAtAHighRateTakeLittleMemory) {
    TempDir dir;
    // Floats alternating 1e-40 and 0: the level of the peak at -48 dB is
    // half a unit, which rounds to 1, and silence stays 0.
    Bytes floats;
    for (std::size_t k = 0; k < 32; ++k) {
        const float value = k % 2 == 0 ? 1e-40F : 0.0F;
        std::uint32_t bits = 0;
        // Copies the float's bit pattern into an integer, so that put_le writes it in the
        // little-endian order of WAV whatever the order of the machine.
        std::memcpy(&bits, &value, sizeof bits);
        put_le(floats, bits, 4);
    }
    const Bytes tiny = wav_of(3, 1, 32, 8000, floats, floats.size());
    write_file(dir / "tiny.wav", tiny);
    // The second run replaces the files of the first, hence -f. The fixed gain and the search must
    // both cope with so small a peak.
    for (const std::string gain : {"--gain=-48", "--gain=auto"}) {
        SCOPED_TRACE(gain);
        const RunResult result = run_program(dmenc, {"-r", "8000", "-f", gain, "--samples=" + (dir / "tiny.raw"), "-o",
                                                     dir / "tiny.dm", dir / "tiny.wav"});
        ASSERT_EQ(result.status, 0) << result.err;
        const Bytes samples = read_file(dir / "tiny.raw");
        ASSERT_EQ(samples.size(), 32U);
        for (std::size_t k = 0; k < samples.size(); ++k) {
            // Samples are read as unsigned bytes, so a small negative level such as -1 would count
            // as 255 and fail. The odd samples are the zeros and must stay exactly 0.
            EXPECT_LE(samples[k], k % 2 == 0 ? 3 : 0) << "sample " << k;
        }
        EXPECT_NE(result.err.find("overload 0 %"), std::string::npos) << result.err;
    }

    // 128 samples at 16 Hz become 6.1 M at 768000 Hz, 25 MB: the resampler
    // holds no more than its pieces.
    if (address_limit_obstacle() == nullptr) {
        std::vector<std::int16_t> slow(128);
        for (std::size_t k = 0; k < slow.size(); ++k) {
            slow[k] = static_cast<std::int16_t>(9000.0 * std::sin(static_cast<double>(k)));
        }
        write_file(dir / "slow.wav", wav(slow, 16, slow.size()));
        RunOptions limited;
        // The limit is 1 GiB of address space for the whole program, where 128 samples at 16 Hz
        // are 8 seconds, or 8 * 768000 = 6144000 samples, at the output's rate.
        limited.address_space_limit = std::uint64_t{1} << 30;
        const RunResult result =
            run_program(dmenc, {"-r", "768000", "--gain=none", "-o", dir / "slow.dm", dir / "slow.wav"}, limited);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.err.find("768000 Hz, 6144000 samples"), std::string::npos) << result.err;
    }
}

TEST(SoundFiles, ABatchWithUnreadableFilesAmongGoodOnesWritesEveryGoodStreamExactlyUnderJobs) {
    TempDir dir;
    std::vector<std::string> names;
    for (int k = 0; k < 12; ++k) {
        const std::string name = "good" + std::to_string(k) + ".wav";
        // The lengths go from 6000 to 6440 in steps of 40, so no two recordings are the same and a
        // stream written under the wrong name is noticed.
        write_file(dir / name,
                   tone(6000 + 40 * static_cast<std::size_t>(k), 11025, 6000 + 40 * static_cast<std::size_t>(k)));
        names.push_back(name);
        // Every second recording is followed by a file that is not sound, which mixes failures
        // with good files throughout the batch.
        if (k % 2 == 1) {
            write_file(dir / ("text" + std::to_string(k) + ".wav"), {'n', 'o', 't', ' ', 's', 'o', 'u', 'n', 'd'});
            names.push_back("text" + std::to_string(k) + ".wav");
        }
    }
    RunOptions options;
    options.working_directory = dir.path();
    // One job at a time shares no descriptors: those streams are the right ones.
    const auto batch = [&](const std::string& jobs) {
        std::vector<std::string> arguments = {"-r", "8000", "--encoder=pack", "-f", "-j", jobs};
        arguments.insert(arguments.end(), names.begin(), names.end());
        const RunResult result = run_program(dmenc, arguments, options);
        // The status is 1 because of the text files in the batch. A warning, on the other hand,
        // would mean that some good recording was read short.
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;
        std::map<std::string, Bytes> streams;
        for (const std::string& name : names) {
            if (name.starts_with("good")) {
                streams[name] = read_file(dir / (name.substr(0, name.size() - 4) + ".dm"));
            }
        }
        return streams;
    };
    const std::map<std::string, Bytes> alone = batch("1");
    // How the threads interleave differs from run to run, so the parallel batch is repeated to
    // give a mix-up more chances to show.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(batch("15"), alone) << "round " << round;
    }
}

// A stream whose staircase reaches both ends of the levels and wanders
// between them.
Bytes wandering_stream() {
    Bytes stream(300);
    // A bit moves the staircase by one level. These 160 equal bits are more than the 128 levels
    // from 0 to the farther end, and the 40 zero bytes after them give 320 steps the other way,
    // more than the 255 between the ends. From byte 60 on the steps are mixed.
    std::fill_n(stream.begin(), 20, 0xFF);
    std::uint32_t state = 12345;
    for (std::size_t k = 60; k < stream.size(); ++k) {
        state = state * 1103515245 + 12345;
        stream[k] = static_cast<std::uint8_t>(state >> 16);
    }
    return stream;
}

// The levels of a sample file as the 16-bit little-endian samples that
// hold them exactly.
Bytes as_16_bit(const Bytes& levels) {
    Bytes samples;
    for (const std::uint8_t level : levels) {
        // The level becomes the high byte above a low byte of zero, which multiplies it by 256:
        // level 1 is 00 01, or 256, and level -1 is 00 FF, or -256.
        samples.push_back(0);
        samples.push_back(level);
    }
    return samples;
}

// A sound file's samples as 16-bit little-endian integers, read by
// libsndfile (its line gives the frames its header counts) or by sox's own
// reader of `sox_type`.
RunResult read_through_libsndfile(const std::string& path) {
    // The build decides whether the reader runs on the host or in the same way as the programs
    // under test.
    return SOUND_LEVELS_BY_HOST ? run_host_tool({sound_levels, path}) : run_program(sound_levels, {path});
}
RunResult read_through_sox(const std::string& sox_type, const std::string& path) {
    // The type is given so that sox uses the wanted reader and does not go by the extension. The
    // output is raw, signed, 16-bit and little-endian, the same layout as as_16_bit, so the two
    // can be compared byte for byte.
    return run_host_tool(
        {"sox", "--no-glob", "-t", sox_type, path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
}

// The line that the libsndfile reader prints on standard error for a mono file at 8000 Hz.
std::string header_line(std::size_t frames) { return "8000 Hz, 1 channels, " + std::to_string(frames) + " frames\n"; }

TEST(SoundFiles, EveryFormatThatDmdecWritesReadsBackThroughLibsndfileAndSoxAsDmexpandsStaircase) {
    // A format by its extension. One marked exact must return each level unchanged; for a lossy
    // one only the length is compared.
    struct Format {
        std::string extension;
        bool exact;            // else lossy: only as long
        std::string sox_type;  // none: sox has no reader of its own
    };
    const std::vector<Format> formats = {
        {"wav", true, "wav"},  {"aiff", true, "aiff"}, {"aif", true, "aiff"},  {"au", true, "au"},
        {"avr", true, "avr"},  {"caf", true, "caf"},   {"flac", true, "flac"}, {"htk", true, "htk"},
        {"iff", true, "8svx"}, {"mat", true, "mat"},   {"mpc", true, ""},      {"paf", true, "paf"},
        {"pvf", true, "pvf"},  {"rf64", true, "wav"},  {"sf", true, "sf"},     {"voc", true, "voc"},
        {"w64", true, "w64"},  {"ogg", false, "ogg"},  {"oga", false, "ogg"},  {"opus", false, ""},
        {"mp3", false, "mp3"}, {"m1a", false, "mp3"},  {"wve", false, "wve"},
    };
    TempDir dir;
    write_file(dir / "s.dm", wandering_stream());
    // DMEXPAND gives the reference staircase: 300 bytes of stream make 8 * 300 + 1 = 2401 levels.
    ASSERT_EQ(run_program(dmexpand, {dir / "s.dm", dir / "s.raw"}).status, 0);
    const Bytes levels = read_file(dir / "s.raw");
    const Bytes samples = as_16_bit(levels);
    RunOptions options;
    options.working_directory = dir.path();
    for (const Format& format : formats) {
        SCOPED_TRACE(format.extension);
        const std::string name = "out." + format.extension;
        const RunResult decoded = run_program(dmdec, {"-r", "8000", "-o", name, "s.dm"}, options);
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_EQ(decoded.err, "'s.dm': " + std::to_string(levels.size()) + " levels at 8000 Hz to '" + name + "'\n");
        const RunResult read = read_through_libsndfile(dir / name);
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.err, header_line(levels.size()));
        // The length is checked for lossy formats too, so padding added by an encoder must not
        // show up as extra levels.
        EXPECT_EQ(read.out.size(), samples.size());
        if (format.exact) {
            EXPECT_EQ(Bytes(read.out.begin(), read.out.end()), samples);
        }
        // An empty type means that sox cannot read the format itself. Continuing with the next
        // format, rather than skipping the test, keeps the libsndfile checks for the rest of the
        // table.
        if (format.sox_type.empty() || host_tool_obstacle() != nullptr) {
            continue;
        }
        const RunResult sox = read_through_sox(format.sox_type, dir / name);
        ASSERT_EQ(sox.status, 0) << sox.err;
        if (format.exact) {
            EXPECT_EQ(Bytes(sox.out.begin(), sox.out.end()), samples);
        } else if (format.sox_type != "mp3") {
            // sox's MP3 reader keeps the encoder's padding, which the file's
            // own tag tells libsndfile to drop.
            EXPECT_EQ(sox.out.size(), samples.size());
        }
    }

    // A raw output, of dmdec and of --preview, is DMEXPAND's sample file;
    // --preview writes AIFF as dmdec does.
    ASSERT_EQ(run_program(dmdec, {"-r", "8000", "-o", "out.raw", "s.dm"}, options).status, 0);
    EXPECT_EQ(read_file(dir / "out.raw"), levels);
    const RunResult encoded = run_program(dmenc, {"-r", "8000", "-o", "e.dm", "--preview=e.raw", sentence}, options);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    ASSERT_EQ(run_program(dmexpand, {dir / "e.dm", dir / "e.staircase.raw"}).status, 0);
    EXPECT_EQ(read_file(dir / "e.raw"), read_file(dir / "e.staircase.raw"));
    // Same input, rate and options as the run before apart from the names, so the staircase of
    // e.dm is also the right one for this preview.
    ASSERT_EQ(run_program(dmenc, {"-r", "8000", "-o", "f.dm", "--preview=f.aif", sentence}, options).status, 0);
    const RunResult preview = read_through_libsndfile(dir / "f.aif");
    EXPECT_EQ(Bytes(preview.out.begin(), preview.out.end()), as_16_bit(read_file(dir / "e.staircase.raw")));
    // Read back by sox too, where it runs.
    SKIP_UNLESS_ABLE(host_tool_obstacle());
    const RunResult preview_by_sox = read_through_sox("aiff", dir / "f.aif");
    EXPECT_EQ(preview_by_sox.status, 0) << preview_by_sox.err;
    EXPECT_EQ(preview_by_sox.out, preview.out);
}

TEST(SoundFiles, OutputsThatLibsndfileCannotWriteAtTheRateAreAWrongCommandLine) {
    // The input is missing: the refusal comes before anything is read.
    const std::vector<Case> cases = {
        {"Opus at 44100 Hz",
         dmdec,
         {"-r44100", "-o", "x.opus", "missing.dm"},
         2,
         "dmdec: libsndfile writes no sound at 44100 Hz to 'x.opus'",
         {}},
        {"MP3 at 1000 Hz",
         dmdec,
         {"-r1000", "-o", "x.mp3", "missing.dm"},
         2,
         "dmdec: libsndfile writes no sound at 1000 Hz to 'x.mp3'",
         {}},
        {"FLAC at 768000 Hz",
         dmdec,
         {"-r768000", "-o", "x.flac", "missing.dm"},
         2,
         "dmdec: libsndfile writes no sound at 768000 Hz to 'x.flac'",
         {}},
        // XI keeps no rate of its own; SDS libsndfile does not read back
        // under 61 levels; SD2 puts its header in a second file.
        {"XI at 8000 Hz",
         dmdec,
         {"-r8000", "-o", "x.xi", "missing.dm"},
         2,
         "dmdec: libsndfile writes no sound at 8000 Hz to 'x.xi'",
         {}},
        {"SDS", dmdec, {"-r8000", "-o", "x.sds", "missing.dm"}, 2, "writes no sound at 8000 Hz to 'x.sds'", {}},
        {"SD2", dmdec, {"-r8000", "-o", "x.sd2", "missing.dm"}, 2, "writes no format of extension '.sd2'", {}},
        {"a preview in Opus at 11025 Hz",
         dmenc,
         {"-r11025", "--preview=p.opus", "missing.wav"},
         2,
         "dmenc: libsndfile writes no sound at 11025 Hz to 'p.opus'",
         {}},
        {"MP3 at 8000 Hz",
         dmdec,
         {"-r8000", "-o", "x.mp3", "take.dm"},
         0,
         "25 levels at 8000 Hz to 'x.mp3'",
         {"x.mp3"}},
    };
    for (const Case& c : cases) {
        run_case(c);
    }
}

TEST(SoundFiles, AStaircaseLongerThanItsFormatHoldsIsRefusedBeforeWritingOrStoppedThereFromAPipe) {
    TempDir dir;
    // 540 MiB of stream, 4529848321 levels: past what 32-bit sizes count.
    write_file(dir / "big.dm", {});
    // The file is created empty and then extended, which fills it with zeros without passing 540
    // MiB through memory. The staircase has 8 * 566231040 + 1 levels, above 2^32 = 4294967296.
    std::filesystem::resize_file(dir / "big.dm", std::uint64_t{540} << 20);
    RunOptions options;
    options.working_directory = dir.path();
    for (const std::string format : {"aiff", "au", "voc"}) {
        const RunResult refused = run_program(dmdec, {"-r", "8000", "-o", "big." + format, "big.dm"}, options);
        EXPECT_EQ(refused.status, 1);
        // regex_match has to cover all of standard error, so the refusal must be the one line
        // printed.
        EXPECT_TRUE(
            std::regex_match(refused.err, std::regex("dmdec: 'big.dm': its staircase is longer than .* files "
                                                     "hold: [0-9]+ levels, those of a stream of [0-9]+ bytes\n")))
            << refused.err;
    }
    // The refusal comes before an output is created, so not even an empty file may remain.
    EXPECT_EQ(listing(dir), std::vector<std::string>{"big.dm"});

    // The longest stream that VOC holds, and one byte more.
    const RunResult voc = run_program(dmdec, {"-r", "8000", "-o", "v.voc", "big.dm"}, options);
    std::smatch most;
    ASSERT_TRUE(
        std::regex_search(voc.err, most, std::regex("hold: ([0-9]+) levels, those of a stream of ([0-9]+) bytes")));
    // The limit is taken from the program's own message instead of being written into the test,
    // and the checks below then prove it from both sides. The matches point into voc.err, which
    // must stay alive as long as they are used.
    const std::size_t longest = std::stoul(most[2]);
    write_file(dir / "longest.dm", Bytes(longest, 0x5A));
    write_file(dir / "longer.dm", Bytes(longest + 1, 0x5A));
    ASSERT_EQ(run_program(dmdec, {"-r", "8000", "-o", "longest.voc", "longest.dm"}, options).status, 0);
    const RunResult read = read_through_libsndfile(dir / "longest.voc");
    // The longest stream allowed must give 8 levels per byte and the one at the start, and 2 bytes
    // for each level once read back.
    EXPECT_EQ(read.err, header_line(8 * longest + 1));
    EXPECT_EQ(read.out.size(), 2 * (8 * longest + 1));
    if (host_tool_obstacle() == nullptr) {
        EXPECT_EQ(read_through_sox("voc", dir / "longest.voc").out, read.out);
    } else {
        left_out("the longest VOC file read back by sox", host_tool_obstacle());
    }
    // One byte more adds 8 levels to the longest staircase and must be refused.
    EXPECT_EQ(run_program(dmdec, {"-r", "8000", "-o", "longer.voc", "longer.dm"}, options).status, 1);
    EXPECT_FALSE(file_exists(dir / "longer.voc"));

    // An input with no length, stopped where the format's sizes end.
    const std::optional<std::string> zero = linux_file("/dev/zero");
    SKIP_UNLESS_ABLE(zero ? nullptr : "only Linux has /dev/zero");
    const RunResult endless = run_program(dmdec, {"-r", "8000", "-o", "zero.voc", *zero}, options);
    EXPECT_EQ(endless.status, 1);
    // The size of this input is not known beforehand, so the limit is met while writing. The
    // message must still state the same two numbers as the refusal made in advance, and the part
    // already written must go.
    EXPECT_EQ(endless.err, "dmdec: '" + *zero + "': its staircase is longer than VOC (Creative Labs) files hold: " +
                               std::string(most[1]) + " levels, those of a stream of " + std::string(most[2]) +
                               " bytes\n");
    EXPECT_FALSE(file_exists(dir / "zero.voc"));
}

TEST(SoundFiles, AStaircaseThatCannotBeWrittenSaysSoOfItsOutputAndLeavesNothing) {
    SKIP_UNLESS_ABLE(file_size_limit_obstacle());
    // The message is what is checked here, whatever the program does with the
    // signal of the limit, which it inherits ignored.
    ignore_file_size_signal(true);
    TempDir dir;
    write_file(dir / "take.dm", Bytes(4000, 0x5A));
    write_file(dir / "take.wav", tone(4000, 8000, 4000));
    RunOptions options;
    options.working_directory = dir.path();
    // The limit is low enough that 32001 levels exceed it even in the compressed formats, yet
    // leaves room for dmenc's stream of 500 bytes.
    options.file_size_limit = 2048;
    // Not Vorbis, whose encoder libsndfile leaks when a write fails, which the
    // sanitizer and valgrind builds would report.
    for (const std::string format : {"wav", "aiff", "flac", "opus", "mp3"}) {
        const std::string name = "out." + format;
        const RunResult failed = run_program(dmdec, {"-r", "8000", "-o", name, "take.dm"}, options);
        EXPECT_EQ(failed.status, 1);
        // The whole text is compared: the message must name the output as it was given and carry
        // the system's reason, whichever encoder was at work.
        EXPECT_EQ(failed.err, "dmdec: 'take.dm': cannot write '" + name + "': File too large\n");
        EXPECT_EQ(failed.out, "");
    }
    // Its 500 bytes of stream fit, its preview does not.
    const RunResult preview = run_program(dmenc, {"-r", "8000", "-o", "e.dm", "--preview=p.wav", "take.wav"}, options);
    EXPECT_EQ(preview.status, 1);
    EXPECT_EQ(preview.err, "dmenc: 'take.wav': cannot write 'p.wav': File too large\n");
    // The stream e.dm would have fitted, but it must not appear without the preview that was asked
    // for with it: a run that fails leaves none of its outputs.
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"take.dm", "take.wav"}));
    ignore_file_size_signal(false);
}

}  // namespace
