#pragma once

// What the frame asks of the system, by name. Each system answers in a file
// of its own (system_posix.cpp, system_windows.cpp, system_wasi.cpp, the
// first and the last with system_posix_files.cpp), chosen by the build.
// Streams are the C library's, opened in binary mode; paths are UTF-8. No
// call prints anything.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace dm::sys {

enum class FileKind { Regular, Directory, CharacterDevice, Pipe, Other };

// Which file it is, whichever name or stream reaches it: device and inode,
// or volume serial number and file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileInfo {
    FileKind kind = FileKind::Other;
    FileIdentity identity;
};

enum class Arguments {
    Utf8,      // argc and argv hold the command line as UTF-8
    NotUtf8,   // an argument is not UTF-8, or was not before it reached the program
    NoMemory,  // the command line cannot be had as UTF-8 for want of memory
};

// Puts the command line, as UTF-8, into argc and argv; what it puts there
// lives until the process ends. Both are unchanged unless it gives Utf8.
Arguments utf8_arguments(int& argc, char**& argv);

enum class StandardOutput {
    Described,    // `info` tells what it is
    Undescribed,  // held, but what it is cannot be told
    Unheld,       // closed, and nothing could be put in its place
};

// Readies standard output before any file is opened: a closed one is held by
// something on which every write fails, so that no file opened later can take
// its place and receive what is printed; a write to a pipe that nobody reads,
// or past the file-size limit (ulimit -f), to standard output or to the
// output, fails instead of ending the process. Then tells what it is.
StandardOutput prepare_standard_output(FileInfo& info);

enum class OpenMode {
    Read,   // "rb"
    Write,  // "wb": created, or emptied at once
};

// Opens a path as a binary stream; nullptr when it does not open.
std::FILE* open_file(const char* path, OpenMode mode);

// What an open stream is. False when the system cannot tell.
bool describe_stream(std::FILE* stream, FileInfo& info);

enum class PathLookup { Found, Missing, Failed };

// What a path names, through links: Found fills `info`; Missing when nothing
// is there; Failed when it cannot be told (the path may still name a file).
PathLookup describe_path(const char* path, FileInfo& info);

enum class SeekOrigin { Start, Current, End };

// Moves a stream to an offset from its start, where it stands or its end,
// with 64-bit positions. False when it cannot.
bool seek(std::FILE* stream, SeekOrigin origin, std::int64_t offset = 0);

// The 64-bit position of a stream; negative when it cannot be told.
std::int64_t tell(std::FILE* stream);

// A heap block that may be missing, uninitialised, freed with the object.
class Block {
public:
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block();

    // Room for `length` bytes (0 allowed), the old content kept. False when
    // it cannot be had; the block is then as it was.
    bool resize(std::size_t length);
    std::uint8_t* data() const { return data_; }

private:
    std::uint8_t* data_ = nullptr;
};

// A read-only view of an open regular file, released with the object.
class Mapping {
public:
    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    // NOLINTNEXTLINE(performance-trivially-destructible): trivial only on WASI, which maps nothing
    ~Mapping();

    // Maps the first `length` bytes (more than 0) of the stream's file. False
    // when it cannot; the caller then reads the stream.
    bool map(std::FILE* stream, std::size_t length);
    const std::uint8_t* data() const { return data_; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
};

// `work` is the converter's scratch block, or null for one that needs none.
using Converter = void (*)(const std::uint8_t* input, std::size_t input_length, std::uint8_t* output,
                           std::uint8_t* work);

// Runs the converter so that a lost page of a mapped input (its file shrank)
// ends the conversion instead of the process. False when it ended so; the
// output is then incomplete.
bool convert_guarded(Converter convert, const std::uint8_t* input, std::size_t input_length, std::uint8_t* output,
                     std::uint8_t* work);

// Writes `length` bytes (any size) to the stream as one logical write, in
// pieces the C library takes. True only when it took every byte.
bool write_whole(std::FILE* stream, const std::uint8_t* bytes, std::size_t length);

// What dmenc and dmdec ask besides, on the systems that build them.

// The descriptor of an open stream, for a library that takes one.
int descriptor(std::FILE* stream);

// Standard input, output and error carrying bytes as they are, with no line
// ends translated (Windows's text mode): sound files and streams pass
// through them, and messages end in the same byte on every system.
void binary_standard_streams();

// The words of the error of the C library's call that failed last (errno's).
std::string error_words();

// Whether standard error is a terminal, where a progress bar may be drawn.
bool standard_error_is_terminal();

// Holds a closed standard input or standard error as prepare_standard_output
// holds standard output: by something on which every read or write fails.
// False when one cannot be held.
bool hold_standard_input_and_error();

// A temporary file, open for reading and writing, removed when it is closed
// or the program ends; nullptr, with errno set, when it cannot be had.
std::FILE* temporary_file();

enum class Placing { Placed, TargetExists, Failed };

// A new file in the folder of the output it becomes, so that the output is
// either absent or whole. Where the system offers it, the file has no name
// until it is placed, so that nothing of it outlives the program however it
// ends; elsewhere it has a hidden name, removed when the object goes before
// it is placed, and when an interrupt (SIGINT, SIGTERM, SIGHUP; on Windows
// Ctrl+C, Ctrl+Break or the console's closing) ends the program, which then
// ends as that interrupt ends it. An output that is a symbolic link
// is written through it: the new file goes beside the link's target and
// becomes that target.
class NewFile {
public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    // Creates it, empty, for reading and writing, for `target`. False, with
    // the system's words in `reason`, when it cannot.
    bool create(const char* target, std::string& reason);
    std::FILE* stream() const { return stream_; }
    // Closes the stream. False when the close fails: the file may then be short.
    bool close();
    // Puts the closed file in place of the target. Without `replace`, a file
    // there, also one that appeared meanwhile, stays as it is (TargetExists);
    // with it, the file replaced gives its mode bits. Failed puts the
    // system's words in `reason`.
    Placing place(bool replace, std::string& reason);

private:
    std::string target_;  // through its links
    std::string path_;    // the file's name while it has one not yet placed
    std::FILE* stream_ = nullptr;
    int descriptor_ = -1;             // the file's own, kept open past the stream until placed
    [[maybe_unused]] int slot_ = -1;  // for removal on an interrupt, while it has a name (none on WASI)
};

}  // namespace dm::sys
