// dmenc and dmdec as a user runs them: command lines, bad inputs and
// outputs, and the bytes they write against DMPACK's and DMEXPAND's.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The build must define these six macros as string literals. dmenc and dmdec are the programs
// under test, dmpack and dmexpand supply the bytes to compare theirs with, and sound_levels reads
// sound files back.
const std::string dmenc = DMENC_PATH;
const std::string dmdec = DMDEC_PATH;
const std::string dmpack = DMPACK_PATH;
const std::string dmexpand = DMEXPAND_PATH;
const std::string sentence = SENTENCE_PATH;
const std::string sound_levels = SOUND_LEVELS_PATH;

// Appends the low `width` bytes of the value, lowest first: 8000 (0x1F40) with width 4 gives 40 1F
// 00 00. A width above 4 would shift a 32-bit value by 32 or more, which C++ leaves undefined.
void put_le(Bytes& bytes, std::uint32_t value, int width) {
    for (int k = 0; k < width; ++k) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }
}

// A 16-bit mono WAV file whose header may promise more frames than it holds.
Bytes wav(const std::vector<std::int16_t>& samples, std::uint32_t rate, std::size_t declared_frames) {
    Bytes bytes{'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows its own field: 36 bytes of the 44-byte header plus two
    // bytes a frame. With 5000 declared frames it is 10036, however many samples come after.
    put_le(bytes, static_cast<std::uint32_t>(36 + 2 * declared_frames), 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(bytes, 16, 4);
    // Format tag 1 (PCM) and one channel, then the rate, the bytes per second, the bytes per frame
    // and the bits per sample. These must agree with each other and with the factor 2 in the two
    // size fields.
    put_le(bytes, 1, 2);
    put_le(bytes, 1, 2);
    put_le(bytes, rate, 4);
    put_le(bytes, 2 * rate, 4);
    put_le(bytes, 2, 2);
    put_le(bytes, 16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put_le(bytes, static_cast<std::uint32_t>(2 * declared_frames), 4);
    for (const std::int16_t sample : samples) {
        put_le(bytes, static_cast<std::uint16_t>(sample), 2);
    }
    return bytes;
}

// The two sines add up to at most 12000 in size, so the cast to 16 bits cannot overflow. The phase
// depends on k and not on the rate, so equal counts give equal samples whatever rate the header
// states.
Bytes tone(std::size_t count, std::uint32_t rate, std::size_t declared) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t k = 0; k < count; ++k) {
        samples[k] = static_cast<std::int16_t>(9000.0 * std::sin(static_cast<double>(k) * 0.05) +
                                               3000.0 * std::sin(static_cast<double>(k) * 0.31));
    }
    return wav(samples, rate, declared);
}

// Every file under a folder with its bytes (a link as its target's name).
std::map<std::string, Bytes> snapshot(const TempDir& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        const std::string name = entry.path().lexically_relative(dir.path()).string();
        // Asked first because is_regular_file() follows links and would store the bytes of
        // take.wav for link.wav. With its own mark, a link that gets replaced by a sound file
        // shows as a change.
        if (entry.is_symlink()) {
            files[name] = Bytes{'-', '>'};
        } else if (entry.is_regular_file()) {
            files[name] = read_file(entry.path().string());
        } else {
            // A folder is kept as an empty entry, so that one created or removed still changes the
            // map.
            files[name] = {};
        }
    }
    return files;
}

// A folder with recordings and streams of every kind the cases need.
void fill(const TempDir& dir) {
    // The sizes matter to the expected messages. cut.wav declares 5000 frames and holds 3000, so
    // 2000 are missing; seven.wav is one sample short of a stream byte; the 3 bytes of take.dm
    // play as 8 * 3 + 1 = 25 levels.
    write_file(dir / "take.wav", tone(4000, 8000, 4000));
    write_file(dir / "cut.wav", tone(3000, 8000, 5000));
    write_file(dir / "seven.wav", tone(7, 8000, 7));
    write_file(dir / "empty.wav", {});
    write_file(dir / "text.wav", {'h', 'e', 'l', 'l', 'o', '\n'});
    write_file(dir / "take.dm", {0x55, 0xAA, 0x0F});
    std::filesystem::create_directory(dir / "folder.wav");
    std::filesystem::create_symlink("take.wav", dir / "link.wav");
}

// One command line and what it must lead to. `message` may occur anywhere in standard error, so a
// case can leave out the rest of the text. An empty `written` means that the folder must stay as
// fill() made it.
struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    int status;
    std::string message;                // a part of standard error
    std::vector<std::string> written;   // new or replaced files
};

// Each case gets a fresh folder, so it cannot see the outputs of another, and the program runs
// inside it, so that relative names resolve there. What changed is decided by comparing snapshots
// taken before and after the run.
void run_case(const Case& c) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fill(dir);
    const std::map<std::string, Bytes> before = snapshot(dir);
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult result = run_program(c.program, c.arguments, options);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    std::map<std::string, Bytes> after = snapshot(dir);
    for (const std::string& name : c.written) {
        EXPECT_EQ(after.count(name), 1U) << name << " is not written";
        // An output that is new is compared with no bytes, so it must not be empty; one that
        // existed must differ from its old content. For a missing file after[name] makes an empty
        // entry, which the erase below takes out again.
        EXPECT_NE(after[name], before.count(name) == 1 ? before.at(name) : Bytes{}) << name << " is not written";
        after.erase(name);
    }
    // Written names leave both maps, and the rest must match exactly. In the case "forced",
    // cut.wav is erased from both; in "cut short", cut.dm is new, so erasing it here does nothing.
    std::map<std::string, Bytes> kept = before;
    for (const std::string& name : c.written) {
        kept.erase(name);
    }
    EXPECT_EQ(after, kept) << "files other than the outputs changed";
}

// Status 2 stands for a refused command line, against 1 for a file that fails. Where a case names
// take.wav or take.dm as input, that file is good, so the refusal can only come from the
// arguments.
TEST(SoundFiles, WrongCommandLinesAreRefusedWithStatus2BeforeAnyFileIsTouched) {
    const std::string usage = "Try 'dmenc --help' for more information.";
    // The gain cases test two rules apart: -12.3 is in range but lies at 49.2 steps of 0.25, while
    // -48.25 is on the grid but one step too low. './take.flac' is not in the folder at all, and
    // the clash over take.dm must still be found, although the two output names are spelt
    // differently.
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
        {"unknown encoder", dmenc, {"-r8000", "--encoder=fast", "take.wav"}, 2, "best or pack, not 'fast'", {}},
        {"unknown option", dmenc, {"-r8000", "-x", "take.wav"}, 2, "unknown option '-x'", {}},
        {"a name with a leading - before --", dmenc, {"-r8000", "-take.wav"}, 2, "unknown option '-t'", {}},
        {"-o with two inputs", dmenc, {"-r8000", "-o", "x.dm", "take.wav", "cut.wav"}, 2, "one input only", {}},
        {"--preview with two inputs", dmenc, {"-r8000", "--preview=p.wav", "take.wav", "cut.wav"}, 2,
         "one input only", {}},
        {"two inputs, one output", dmenc, {"-r8000", "take.wav", "./take.flac"}, 2,
         "'take.wav' and './take.flac' would both write './take.dm'", {}},
        {"two outputs of one input", dmenc, {"-r8000", "--samples=take.dm", "take.wav"}, 2,
         "two outputs of 'take.wav' would be one file, 'take.dm'", {}},
        {"standard input twice", dmdec, {"-r8000", "-", "-"}, 2, "more than once", {}},
        {"format that libsndfile does not write", dmdec, {"-r8000", "-o", "x.mp4", "take.dm"}, 2,
         "libsndfile writes no format of extension '.mp4'", {}},
    };
    for (const Case& c : cases) {
        run_case(c);
    }
}

// A failing file gives status 1 but does not stop the ones after it: "the others still done"
// expects 1 together with a new cut.dm. A warning alone, as in "cut short", leaves the status at
// 0.
TEST(SoundFiles, BadInputsAndOutputsFailThatFileWithStatus1AndChangeNoFile) {
    // Two degrees of protection are covered here. An existing file is refused until -f is given;
    // an input, a link to an input and a folder are refused even with -f.
    const std::vector<Case> cases = {
        {"missing", dmenc, {"-r8000", "missing.wav"}, 1, "dmenc: 'missing.wav': cannot be opened: No such file", {}},
        {"directory", dmenc, {"-r8000", "folder.wav"}, 1, "dmenc: 'folder.wav': is a directory", {}},
        {"not sound", dmenc, {"-r8000", "text.wav"}, 1, "dmenc: 'text.wav': Format not recognised.", {}},
        {"empty", dmenc, {"-r8000", "empty.wav"}, 1, "dmenc: 'empty.wav': is empty", {}},
        {"empty stream", dmdec, {"-r8000", "empty.wav", "-o", "e.wav"}, 1, "dmdec: 'empty.wav': is empty", {}},
        {"fewer than 8 samples", dmenc, {"-r8000", "seven.wav"}, 1,
         "dmenc: 'seven.wav': A recording of fewer than 8 samples gives no stream.", {}},
        {"cut short", dmenc, {"-r8000", "cut.wav"}, 0,
         "dmenc: 'cut.wav': warning: cut short: 2000 frames of what its header says are missing", {"cut.dm"}},
        {"output exists", dmenc, {"-r8000", "take.wav"}, 1, "the output 'take.dm' exists (--force replaces it)", {}},
        {"output is the input", dmenc, {"-r8000", "-f", "-o", "./take.wav", "take.wav"}, 1,
         "the output './take.wav' is an input", {}},
        {"output is the input through a link", dmdec, {"-r8000", "-f", "-o", "link.wav", "take.wav"}, 1,
         "the output 'link.wav' is an input", {}},
        {"output in a missing folder", dmenc, {"-r8000", "-o", "missing/x.dm", "take.wav"}, 1,
         "cannot create a file beside 'missing/x.dm': No such file or directory", {}},
        {"output in a file", dmenc, {"-r8000", "-o", "take.wav/x.dm", "take.wav"}, 1,
         "cannot create a file beside 'take.wav/x.dm': Not a directory", {}},
        {"force leaves a directory", dmenc, {"-r8000", "-f", "-o", "folder.wav", "take.wav"}, 1,
         "exists and is not a regular file", {}},
        {"the others still done", dmenc, {"-r8000", "missing.wav", "cut.wav"}, 1, "'cut.wav': 8000 Hz, 3000 samples",
         {"cut.dm"}},
        {"forced", dmdec, {"-r8000", "-f", "-o", "cut.wav", "take.dm"}, 0, "25 levels at 8000 Hz", {"cut.wav"}},
    };
    for (const Case& c : cases) {
        run_case(c);
    }
}

TEST(SoundFiles, NamesAreTakenAsTheyAre) {
    // These names mean something else to a shell or an option parser. Read as patterns,
    // take[1].wav and *.wav would both match the decoy take1.wav, and -take.wav would be taken for
    // options without the "--".
    for (const std::string name : {"a take.wav", "take[1].wav", "*.wav", "-take.wav"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        write_file(dir / name, tone(800, 8000, 800));
        write_file(dir / "take1.wav", tone(900, 8000, 900));
        RunOptions options;
        options.working_directory = dir.path();
        const RunResult result = run_program(dmenc, {"-r", "8000", "--", name}, options);
        EXPECT_EQ(result.status, 0) << result.err;
        // Drops the four characters of ".wav". The 800 samples give 100 bytes at eight to a byte,
        // while the decoy's 900 would give 112, so the size also tells which recording was
        // encoded.
        const std::string stem = name.substr(0, name.size() - 4);
        EXPECT_EQ(read_file(dir / (stem + ".dm")).size(), 100U);
        EXPECT_FALSE(file_exists(dir / "take1.dm"));
    }
}

// The staircase of the data chunk of an unsigned 8-bit mono WAV file.
Bytes levels_of_wav(const Bytes& file) {
    const std::string text(file.begin(), file.end());
    // Takes the first "data" in the file, so nothing before the chunk may contain that text.
    const std::size_t data = text.find("data");
    EXPECT_NE(data, std::string::npos);
    std::size_t length = 0;
    // The chunk size is stored lowest byte first, so the loop goes from the highest byte down: E9
    // 4E 00 00 becomes 0x4EE9, which is 20201. at() throws if the file ends inside the field.
    for (int k = 3; k >= 0; --k) {
        length = length << 8 | file.at(data + 4 + static_cast<std::size_t>(k));
    }
    const auto start = file.begin() + static_cast<std::ptrdiff_t>(data + 8);
    Bytes levels(start, start + static_cast<std::ptrdiff_t>(length));
    for (std::uint8_t& level : levels) {
        // 8-bit WAV samples are unsigned with silence at 128, while the sample files compared here
        // hold signed bytes. 128 becomes 0, and 0 wraps to 0x80, which is -128 as a signed byte.
        level = static_cast<std::uint8_t>(level - 128);
    }
    return levels;
}

// Checks the stream from both sides. dmpack must make s.dm again from the samples that dmenc
// saved, and dmexpand must get from s.dm the levels that dmdec writes. The first holds dmenc to
// DMPACK's bits, hence --encoder=pack.
TEST(SoundFiles, StreamsPlayAsDmexpandsStaircaseAndTheSamplesPackAsDmpackPacksThem) {
    TempDir dir;
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult encoded = run_program(
        dmenc, {"-r", "8000", "--encoder=pack", "--samples=s.raw", "--preview=p.wav", "-o", "s.dm", sentence}, options);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_TRUE(std::regex_search(encoded.err, std::regex("^'.*sentence.wav': 8000 Hz, 20201 samples, gain ")))
        << encoded.err;
    ASSERT_EQ(run_program(dmexpand, {dir / "s.dm", dir / "s.staircase.raw"}).status, 0);
    ASSERT_EQ(run_program(dmpack, {dir / "s.raw", dir / "packed.dm"}).status, 0);
    EXPECT_EQ(read_file(dir / "packed.dm"), read_file(dir / "s.dm"));
    // Without -o the output name is made from the input's, s.dm giving s.staircase.wav. The 20201
    // samples fill 2525 whole bytes, and 8 * 2525 + 1 gives 20201 levels again.
    const RunResult decoded = run_program(dmdec, {"-r", "8000", "s.dm"}, options);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.err, "'s.dm': 20201 levels at 8000 Hz to 's.staircase.wav'\n");
    EXPECT_EQ(levels_of_wav(read_file(dir / "s.staircase.wav")), read_file(dir / "s.staircase.raw"));
    // Whole files are compared, headers included, so the preview and the decoder must write the
    // same WAV layout.
    EXPECT_EQ(read_file(dir / "p.wav"), read_file(dir / "s.staircase.wav"));
    // Through standard input and output, the same bytes.
    options.stdin_data = std::string(reinterpret_cast<const char*>(read_file(dir / "s.dm").data()), 2525);
    // The input was built with its length, 2525, because a stream may hold zero bytes, at which a
    // C string would end. With "-" as input and no -o, the sound comes out on standard output.
    const RunResult piped = run_program(dmdec, {"-r", "8000", "-q", "-"}, options);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), read_file(dir / "s.staircase.wav"));
}

TEST(SoundFiles, APrintedGainGivenBackGivesTheSameStreamAndJobsKeepTheOrderOfTheInputs) {
    TempDir dir;
    // The letters' codes 97, 98 and 99 give 3097, 3098 and 3099 samples, so the recordings differ.
    // They are at 11025 Hz and the streams at 8000, so the change of rate is also part of what has
    // to repeat.
    for (const std::string name : {"a.wav", "b.wav", "c.wav"}) {
        write_file(dir / name, tone(3000 + name[0], 11025, 3000 + name[0]));
    }
    RunOptions options;
    options.working_directory = dir.path();
    // With three jobs the files may finish in any order, but their report lines must follow the
    // arguments.
    const RunResult searched = run_program(dmenc, {"-r", "8000", "-j", "3", "a.wav", "b.wav", "c.wav"}, options);
    ASSERT_EQ(searched.status, 0) << searched.err;
    // Group 1 is the letter of the file and group 2 the gain as printed. That text is passed back
    // unchanged as --gain, so a gain printed with too few digits would show as a different stream.
    const std::regex line("'(.)\\.wav': 8000 Hz, [0-9]+ samples, gain (-?[0-9.]+) dB, SNR [0-9.]+ dB, overload [0-9.]+ "
                          "%, largest gap [0-9.]+\n");
    std::string order;
    for (auto m = std::sregex_iterator(searched.err.begin(), searched.err.end(), line); m != std::sregex_iterator();
         ++m) {
        order += (*m)[1].str();
        const RunResult given = run_program(dmenc, {"-r", "8000", "--gain=" + (*m)[2].str(), "-o", "-",
                                                    (*m)[1].str() + ".wav"}, options);
        EXPECT_EQ(Bytes(given.out.begin(), given.out.end()), read_file(dir / ((*m)[1].str() + ".dm")));
    }
    // Also proves that the loop ran three times. If the report's wording no longer matched the
    // expression, the loop would compare nothing and its checks would pass.
    EXPECT_EQ(order, "abc") << searched.err;
}

TEST(SoundFiles, AStandardOutputThatFailsAndAnInterruptLeaveNothingBehind) {
    TempDir dir;
    write_file(dir / "take.dm", Bytes(4000, 0x5A));
    RunOptions full;
    full.working_directory = dir.path();
    full.standard_output = StandardOutput::File;
    // /dev/full can be opened, but writing to it fails with "No space left on device", so the
    // error arises in the output and not in the command line.
    full.standard_output_file = "/dev/full";
    const RunResult failed = run_program(dmdec, {"-r", "8000", "-o", "-", "take.dm"}, full);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("cannot write standard output: No space left on device"), std::string::npos)
        << failed.err;

    // Interrupted while the output is half written: its stream never ends.
    ASSERT_EQ(mkfifo((dir / "endless.dm").c_str(), 0600), 0);
    RunOptions options;
    options.working_directory = dir.path();
    // Started before the pipe is opened for writing, since that open blocks until a reader has the
    // other end.
    const RunningProgram running = start_program(dmdec, {"-r", "8000", "endless.dm"}, options);
    const int writer = open((dir / "endless.dm").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // The writer stays open after these bytes, so dmdec meets no end of input and cannot finish
    // its output.
    ASSERT_EQ(write(writer, Bytes(4096, 0x33).data(), 4096), 4096);
    const auto started = std::chrono::steady_clock::now();
    const auto partial = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.path().filename().string().ends_with(".part")) {
                return true;
            }
        }
        return false;
    };
    // The signal has to arrive while an unfinished output exists, or there would be nothing to
    // clean up. The loop looks for a name ending in ".part" at steps of 10 ms and gives up after
    // 20 seconds, so that a failure is reported by the check below.
    while (!partial() && std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(partial());
    kill(running.pid, SIGINT);
    const RunResult interrupted = wait_program(running);
    // Closed after the wait: closing sooner would end the stream and might let dmdec complete its
    // file.
    close(writer);
    // Exit statuses run from 0 to 255, so -1 cannot be the status of a program that exited by
    // itself.
    EXPECT_EQ(interrupted.status, -1);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"endless.dm", "take.dm"}));
}

// A stream whose staircase reaches both ends of the levels and wanders
// between them.
Bytes wandering_stream() {
    // 20 bytes of ones, 40 bytes left at zero, then 240 from a generator with a fixed seed, so
    // each run gets the same 300 bytes and 2401 levels. The state wraps at 32 bits, and bits 16 to
    // 23 are taken because the lowest bits of such a generator repeat quickly.
    Bytes stream(300);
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
    // The level becomes the high byte, which multiplies it by 256: 0x80, or -128, gives 00 80,
    // which is -32768. Nothing is rounded, so exact formats can be compared byte by byte.
    Bytes samples;
    for (const std::uint8_t level : levels) {
        samples.push_back(0);
        samples.push_back(level);
    }
    return samples;
}

// A sound file's samples as 16-bit little-endian integers, read by
// libsndfile (its line gives the frames its header counts) or by sox's own
// reader of `sox_type`.
RunResult read_through_libsndfile(const std::string& path) { return run_program(sound_levels, {path}); }
// The type is given outright, so sox does not go by the extension, and --no-glob keeps it from
// expanding the name. The output options produce the layout of as_16_bit(), since the results are
// compared as bytes.
RunResult read_through_sox(const std::string& sox_type, const std::string& path) {
    return run_host_tool(
        {"sox", "--no-glob", "-t", sox_type, path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
}

std::string header_line(std::size_t frames) { return "8000 Hz, 1 channels, " + std::to_string(frames) + " frames\n"; }

TEST(SoundFiles, EveryFormatThatDmdecWritesReadsBackThroughLibsndfileAndSoxAsDmexpandsStaircase) {
    struct Format {
        std::string extension;
        bool exact;            // else lossy: only as long
        std::string sox_type;  // none: sox has no reader of its own
    };
    // The sox reader is not always named like the extension: iff is read as 8svx, rf64 as wav and
    // m1a as mp3. A new format needs `exact` set to false if its coding changes sample values, or
    // the byte comparison below fails.
    const std::vector<Format> formats = {
        {"wav", true, "wav"},   {"aiff", true, "aiff"}, {"aif", true, "aiff"}, {"au", true, "au"},
        {"avr", true, "avr"},   {"caf", true, "caf"},   {"flac", true, "flac"}, {"htk", true, "htk"},
        {"iff", true, "8svx"},  {"mat", true, "mat"},   {"mpc", true, ""},      {"paf", true, "paf"},
        {"pvf", true, "pvf"},   {"rf64", true, "wav"},  {"sf", true, "sf"},     {"voc", true, "voc"},
        {"w64", true, "w64"},   {"ogg", false, "ogg"},  {"oga", false, "ogg"},  {"opus", false, ""},
        {"mp3", false, "mp3"},  {"m1a", false, "mp3"},  {"wve", false, "wve"},
    };
    TempDir dir;
    write_file(dir / "s.dm", wandering_stream());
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
        // Checked for lossy formats too: 2401 levels must come back as 4802 bytes, with no padding
        // at either end.
        EXPECT_EQ(read.out.size(), samples.size());
        if (format.exact) {
            EXPECT_EQ(Bytes(read.out.begin(), read.out.end()), samples);
        }
        // mpc and opus stop here, checked through libsndfile alone.
        if (format.sox_type.empty()) {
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
    const RunResult encoded =
        run_program(dmenc, {"-r", "8000", "-o", "e.dm", "--preview=e.raw", sentence}, options);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    ASSERT_EQ(run_program(dmexpand, {dir / "e.dm", dir / "e.staircase.raw"}).status, 0);
    EXPECT_EQ(read_file(dir / "e.raw"), read_file(dir / "e.staircase.raw"));
    // f.aif is compared below with the staircase of e.dm, not of f.dm. That works because the same
    // input and settings must give the same stream in both runs.
    ASSERT_EQ(run_program(dmenc, {"-r", "8000", "-o", "f.dm", "--preview=f.aif", sentence}, options).status, 0);
    const RunResult preview = read_through_libsndfile(dir / "f.aif");
    EXPECT_EQ(Bytes(preview.out.begin(), preview.out.end()), as_16_bit(read_file(dir / "e.staircase.raw")));
    const RunResult preview_by_sox = read_through_sox("aiff", dir / "f.aif");
    EXPECT_EQ(preview_by_sox.status, 0) << preview_by_sox.err;
    EXPECT_EQ(preview_by_sox.out, preview.out);
}

TEST(SoundFiles, OutputsThatLibsndfileCannotWriteAtTheRateAreAWrongCommandLine) {
    // The input is missing: the refusal comes before anything is read.
    const std::vector<Case> cases = {
        {"Opus at 44100 Hz", dmdec, {"-r44100", "-o", "x.opus", "missing.dm"}, 2,
         "dmdec: libsndfile writes no sound at 44100 Hz to 'x.opus'", {}},
        {"MP3 at 1000 Hz", dmdec, {"-r1000", "-o", "x.mp3", "missing.dm"}, 2,
         "dmdec: libsndfile writes no sound at 1000 Hz to 'x.mp3'", {}},
        {"FLAC at 768000 Hz", dmdec, {"-r768000", "-o", "x.flac", "missing.dm"}, 2,
         "dmdec: libsndfile writes no sound at 768000 Hz to 'x.flac'", {}},
        // XI keeps no rate of its own; SDS libsndfile does not read back
        // under 61 levels; SD2 puts its header in a second file.
        {"XI at 8000 Hz", dmdec, {"-r8000", "-o", "x.xi", "missing.dm"}, 2,
         "dmdec: libsndfile writes no sound at 8000 Hz to 'x.xi'", {}},
        {"SDS", dmdec, {"-r8000", "-o", "x.sds", "missing.dm"}, 2, "writes no sound at 8000 Hz to 'x.sds'", {}},
        {"SD2", dmdec, {"-r8000", "-o", "x.sd2", "missing.dm"}, 2, "writes no format of extension '.sd2'", {}},
        {"a preview in Opus at 11025 Hz", dmenc, {"-r11025", "--preview=p.opus", "missing.wav"}, 2,
         "dmenc: libsndfile writes no sound at 11025 Hz to 'p.opus'", {}},
        {"MP3 at 8000 Hz", dmdec, {"-r8000", "-o", "x.mp3", "take.dm"}, 0, "25 levels at 8000 Hz to 'x.mp3'",
         {"x.mp3"}},
    };
    for (const Case& c : cases) {
        run_case(c);
    }
}

std::vector<std::string> names_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, and callers compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SoundFiles, AStaircaseLongerThanItsFormatHoldsIsRefusedBeforeWritingOrStoppedThereFromAPipe) {
    TempDir dir;
    // 540 MiB of stream, 4529848321 levels: past what 32-bit sizes count.
    write_file(dir / "big.dm", {});
    // Growing the file fills it with zeros, which a file system with sparse files keeps without
    // using the space.
    std::filesystem::resize_file(dir / "big.dm", std::uint64_t{540} << 20);
    RunOptions options;
    options.working_directory = dir.path();
    for (const std::string format : {"aiff", "au", "voc"}) {
        const RunResult refused = run_program(dmdec, {"-r", "8000", "-o", "big." + format, "big.dm"}, options);
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(std::regex_match(refused.err, std::regex("dmdec: 'big.dm': its staircase is longer than .* files "
                                                             "hold: [0-9]+ levels, those of a stream of [0-9]+ bytes\n")))
            << refused.err;
    }
    // The output names are new, so a file begun before the refusal would show up here.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"big.dm"});

    // The longest stream that VOC holds, and one byte more.
    const RunResult voc = run_program(dmdec, {"-r", "8000", "-o", "v.voc", "big.dm"}, options);
    std::smatch most;
    // `most` points into voc.err, so `voc` must stay alive and unchanged until the last use of
    // `most` below. Group 1 is the number of levels, group 2 the number of stream bytes.
    ASSERT_TRUE(std::regex_search(voc.err, most, std::regex("hold: ([0-9]+) levels, those of a stream of ([0-9]+) bytes")));
    // The limit is taken from the program's own message and then tested from both sides: this
    // length must convert and one byte more must fail. A stream of n bytes plays as 8n + 1 levels,
    // two bytes each when read back.
    const std::size_t longest = std::stoul(most[2]);
    write_file(dir / "longest.dm", Bytes(longest, 0x5A));
    write_file(dir / "longer.dm", Bytes(longest + 1, 0x5A));
    ASSERT_EQ(run_program(dmdec, {"-r", "8000", "-o", "longest.voc", "longest.dm"}, options).status, 0);
    const RunResult read = read_through_libsndfile(dir / "longest.voc");
    EXPECT_EQ(read.err, header_line(8 * longest + 1));
    EXPECT_EQ(read.out.size(), 2 * (8 * longest + 1));
    EXPECT_EQ(read_through_sox("voc", dir / "longest.voc").out, read.out);
    EXPECT_EQ(run_program(dmdec, {"-r", "8000", "-o", "longer.voc", "longer.dm"}, options).status, 1);
    EXPECT_FALSE(file_exists(dir / "longer.voc"));

    // An input with no length, stopped where the format's sizes end.
    const RunResult endless = run_program(dmdec, {"-r", "8000", "-o", "zero.voc", "/dev/zero"}, options);
    EXPECT_EQ(endless.status, 1);
    EXPECT_EQ(endless.err, "dmdec: '/dev/zero': its staircase is longer than VOC (Creative Labs) files hold: " +
                               std::string(most[1]) + " levels, those of a stream of " + std::string(most[2]) +
                               " bytes\n");
    EXPECT_FALSE(file_exists(dir / "zero.voc"));

}

TEST(SoundFiles, AStaircaseThatCannotBeWrittenSaysSoOfItsOutputAndLeavesNothing) {
    // The message is what is checked here, whatever the program does with the
    // signal of the limit, which it inherits ignored.
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction kept {};
    // By default SIGXFSZ ends a process that writes past its limit. When it is ignored, which a
    // started program inherits, the write fails instead with the error whose text is "File too
    // large". `kept` saves the previous handling.
    ASSERT_EQ(sigaction(SIGXFSZ, &ignored, &kept), 0);
    TempDir dir;
    write_file(dir / "take.dm", Bytes(4000, 0x5A));
    write_file(dir / "take.wav", tone(4000, 8000, 4000));
    RunOptions options;
    options.working_directory = dir.path();
    // Lies between the two outputs of the last run: the stream of take.wav takes 500 bytes, its
    // preview 4001 levels.
    options.file_size_limit = 2048;
    // Not Vorbis, whose encoder libsndfile leaks when a write fails, which the
    // sanitizer and valgrind builds would report.
    for (const std::string format : {"wav", "aiff", "flac", "opus", "mp3"}) {
        const std::string name = "out." + format;
        const RunResult failed = run_program(dmdec, {"-r", "8000", "-o", name, "take.dm"}, options);
        EXPECT_EQ(failed.status, 1);
        // The whole text is compared, so an additional line from the program or a library would
        // fail the check.
        EXPECT_EQ(failed.err, "dmdec: 'take.dm': cannot write '" + name + "': File too large\n");
        EXPECT_EQ(failed.out, "");
    }
    // Its 500 bytes of stream fit, its preview does not.
    const RunResult preview = run_program(dmenc, {"-r", "8000", "-o", "e.dm", "--preview=p.wav", "take.wav"}, options);
    EXPECT_EQ(preview.status, 1);
    EXPECT_EQ(preview.err, "dmenc: 'take.wav': cannot write 'p.wav': File too large\n");
    // Covers all six runs. e.dm is absent although it fits the limit, so one failed output must
    // also hold back the other output of the same input.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"take.dm", "take.wav"}));
    // The handling belongs to the whole process, so later tests need it restored. The checks since
    // the first sigaction() are EXPECTs, which do not return early on failure.
    ASSERT_EQ(sigaction(SIGXFSZ, &kept, nullptr), 0);
}

}  // namespace
