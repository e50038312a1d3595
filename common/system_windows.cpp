#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "held_files.h"
#include "system.h"

namespace dm::sys {
namespace {

// Room for `length` characters; false when it cannot be had.
template <class Text>
bool make_room(Text& text, int length) {
    try {
        text.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A path that is not UTF-8 names no file.
bool to_wide(const char* utf8, std::wstring& wide) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (length <= 0 || !make_room(wide, length)) {
        return false;
    }
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), length) == length;
}

bool to_utf8(const wchar_t* wide, std::string& utf8) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0 || !make_room(utf8, length)) {
        return false;
    }
    return WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr) == length;
}

HANDLE handle_of(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

// Volume serial number and file index. A handle that may only be written
// (standard output redirected by a shell) does not give them all calls, so
// the file-id query, which needs no access, is asked next; of its 64-bit
// serial and 128-bit id, the parts that the first call gives are kept.
bool identify(HANDLE handle, FileIdentity& identity, bool& directory) {
    BY_HANDLE_FILE_INFORMATION file{};
    if (GetFileInformationByHandle(handle, &file) != 0) {
        identity = {file.dwVolumeSerialNumber, (std::uint64_t{file.nFileIndexHigh} << 32) | file.nFileIndexLow};
        directory = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return true;
    }
    FILE_ID_INFO id{};
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) == 0 || id.VolumeSerialNumber == 0 ||
        GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0) {
        return false;
    }
    std::uint64_t index = 0;
    std::memcpy(&index, id.FileId.Identifier, sizeof index);
    identity = {static_cast<std::uint32_t>(id.VolumeSerialNumber), index};
    directory = standard.Directory != 0;
    return true;
}

// A console, NUL or a pipe may have no file identity: each is then told apart
// by its handle, so that it equals nothing else.
bool describe_handle(HANDLE handle, FileInfo& info) {
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        return false;
    }
    FileIdentity identity{~std::uint64_t{0}, reinterpret_cast<std::uintptr_t>(handle)};
    bool directory = false;
    const bool identified = identify(handle, identity, directory);
    switch (type) {
        case FILE_TYPE_DISK:
            if (!identified) {
                return false;
            }
            info = {directory ? FileKind::Directory : FileKind::Regular, identity};
            return true;
        case FILE_TYPE_CHAR:
            info = {FileKind::CharacterDevice, identity};
            return true;
        case FILE_TYPE_PIPE:
            info = {FileKind::Pipe, identity};
            return true;
        default:
            info = {FileKind::Other, identity};
            return true;
    }
}

// By NUL opened so that every use fails: read-only for an output,
// write-only for an input. A process started without one of its standard
// streams has no handle behind its number.
bool hold_if_closed(int number, int flags) {
    if (_get_osfhandle(number) >= 0) {
        return true;
    }
    const int fd = _wopen(L"NUL", flags | _O_BINARY);
    if (fd < 0) {
        return false;
    }
    const bool held = fd == number || _dup2(fd, number) == 0;
    if (fd != number) {
        _close(fd);
    }
    return held;
}

// The input that the guard watches, for the one conversion of the run.
const std::uint8_t* guarded_begin = nullptr;
const std::uint8_t* guarded_end = nullptr;
void* guard_return[5];

[[noreturn]] void leave_conversion() { __builtin_longjmp(guard_return, 1); }

// A page of the mapped input that cannot be had (its file shrank on another
// machine, or its medium went) raises EXCEPTION_IN_PAGE_ERROR in the
// converter. The converter is resumed in leave_conversion, on a fresh part of
// its stack, which jumps back to convert_guarded without unwinding: a
// converter holds nothing to release.
LONG CALLBACK on_input_fault(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode != EXCEPTION_IN_PAGE_ERROR || record.NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const auto* address = reinterpret_cast<const std::uint8_t*>(record.ExceptionInformation[1]);
    if (address < guarded_begin || address >= guarded_end) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    CONTEXT& context = *exception->ContextRecord;
    // As if called: 16-byte aligned before the return address, below what
    // the converter had on its stack.
    context.Rsp = ((context.Rsp - 4096) & ~DWORD64{15}) - 8;
    context.Rip = reinterpret_cast<DWORD64>(&leave_conversion);
    return EXCEPTION_CONTINUE_EXECUTION;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The command line split as the C run time splits it for main, without
// shell32's CommandLineToArgvW, whose loading alone costs more than a small
// conversion: the program name runs to the first blank outside quotes; then
// blanks part the arguments, quotes group, 2n backslashes before a quote give
// n and a grouping quote, 2n + 1 give n and a literal quote, and "" within
// quotes gives a literal quote. In UTF-8 none of these bytes is part of
// another character. One block for the list and one for each argument.
void split_command_line(const char* line, std::vector<std::string>& words) {
    words.clear();
    words.reserve(std::strlen(line) / 2 + 2);
    std::string* word = &words.emplace_back();
    word->reserve(std::strlen(line));
    bool quoted = false;
    for (; *line != 0 && (quoted || !is_blank(*line)); ++line) {
        if (*line == '"') {
            quoted = !quoted;
        } else {
            *word += *line;
        }
    }
    for (;;) {
        while (is_blank(*line)) {
            ++line;
        }
        if (*line == 0) {
            return;
        }
        word = &words.emplace_back();
        word->reserve(std::strlen(line));
        while (*line != 0 && (quoted || !is_blank(*line))) {
            std::size_t backslashes = 0;
            for (; *line == '\\'; ++line) {
                ++backslashes;
            }
            if (*line != '"') {
                word->append(backslashes, '\\');
                if (*line != 0 && (quoted || !is_blank(*line))) {
                    *word += *line++;
                }
                continue;
            }
            word->append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                *word += '"';
            } else if (quoted && line[1] == '"') {
                *word += '"';
                ++line;
            } else {
                quoted = !quoted;
            }
            ++line;
        }
    }
}

// Why a file could not be made or placed, in the C library's words where
// it has some, which are the other systems' too; else in the system's.
std::string words_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return std::strerror(ENOENT);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return std::strerror(EACCES);
        case ERROR_DIRECTORY:
            return std::strerror(ENOTDIR);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::strerror(ENOSPC);
        case ERROR_WRITE_PROTECT:
            return std::strerror(EROFS);
        case ERROR_FILENAME_EXCED_RANGE:
            return std::strerror(ENAMETOOLONG);
        default:
            break;
    }
    wchar_t* words = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    std::string text;
    if (length == 0 || !to_utf8(words, text)) {
        text = "Error " + std::to_string(error);
    } else {
        text.resize(std::strlen(text.c_str()));
        text.erase(text.find_last_not_of(" .\r\n") + 1);
    }
    LocalFree(words);
    return text;
}

// A folder that is missing, or a file and no folder at all, as a path
// through it tells them apart elsewhere.
std::string missing_folder_words(const std::string& folder) {
    const std::string named = folder.substr(0, folder.find_last_not_of("/\\") + 1);
    std::wstring wide;
    const DWORD attributes = to_wide(named.c_str(), wide) ? GetFileAttributesW(wide.c_str()) : INVALID_FILE_ATTRIBUTES;
    const bool file = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return words_of(file ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND);
}

HeldFiles held_files;
std::atomic<bool> interrupted{false};

// Runs on a thread of its own while the others go on. A file still open is
// removed once the process ends, which it then does at once, with the status
// of an interrupt, as the system's own handler would, but without the
// exit's flushing of streams that the other threads may hold.
BOOL WINAPI on_interrupt(DWORD /*event*/) {
    interrupted.store(true);
    held_files.remove_each([](const char* path) {
        std::wstring wide;
        if (to_wide(path, wide)) {
            DeleteFileW(wide.c_str());
        }
    });
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

int hold_for_removal(const char* path) {
    static std::once_flag handler;
    std::call_once(handler, [] { SetConsoleCtrlHandler(on_interrupt, TRUE); });
    return held_files.hold(path);
}

void release_from_removal(int slot) {
    held_files.release(slot);
    // The handler may have read the path: it must outlive the program, which the interrupt ends.
    while (interrupted.load()) {
        Sleep(INFINITE);
    }
}

// The file that a write to `target` reaches: a symbolic link's final
// target, else the target as given.
std::string through_links(const std::string& target) {
    std::wstring wide;
    if (!to_wide(target.c_str(), wide)) {
        return target;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return target;
    }
    const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return target;
    }
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, final_path.data(), MAX_PATH, FILE_NAME_NORMALIZED);
    if (length >= MAX_PATH && make_room(final_path, static_cast<int>(length))) {
        length = GetFinalPathNameByHandleW(handle, final_path.data(), length, FILE_NAME_NORMALIZED);
    }
    CloseHandle(handle);
    std::string reached;
    if (length == 0 || length >= final_path.size()) {
        return target;
    }
    final_path.resize(length);
    return to_utf8(final_path.c_str(), reached) ? std::string(reached.c_str()) : target;
}

std::string folder_of(const std::string& target) {
    const std::size_t separator = target.find_last_of("/\\:");
    if (separator == std::string::npos) {
        return ".";
    }
    return target.substr(0, separator + 1);
}

// The arguments as UTF-8, kept to the end of the process as argv is.
std::vector<std::string> arguments;
std::vector<char*> argument_pointers;

}  // namespace

Arguments utf8_arguments(int& argc, char**& argv) {
    const wchar_t* wide = GetCommandLineW();
    std::string line;
    if (wide == nullptr || !to_utf8(wide, line)) {
        return Arguments::NoMemory;
    }
    try {
        split_command_line(line.c_str(), arguments);
        argument_pointers.resize(arguments.size() + 1);
    } catch (const std::bad_alloc&) {
        return Arguments::NoMemory;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        argument_pointers[i] = arguments[i].data();
    }
    argument_pointers.back() = nullptr;
    argc = static_cast<int>(arguments.size());
    argv = argument_pointers.data();
    return Arguments::Utf8;
}

StandardOutput prepare_standard_output(FileInfo& info) {
    if (!hold_if_closed(1, _O_RDONLY)) {
        return StandardOutput::Unheld;
    }
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    return describe_handle(handle, info) ? StandardOutput::Described : StandardOutput::Undescribed;
}

std::FILE* open_file(const char* path, OpenMode mode) {
    std::wstring wide;
    if (!to_wide(path, wide)) {
        return nullptr;
    }
    return _wfopen(wide.c_str(), mode == OpenMode::Read ? L"rb" : L"wb");
}

bool describe_stream(std::FILE* stream, FileInfo& info) { return describe_handle(handle_of(stream), info); }

PathLookup describe_path(const char* path, FileInfo& info) {
    std::wstring wide;
    if (!to_wide(path, wide)) {
        return PathLookup::Failed;
    }
    // No access asked: only what the file is. Directories open only with
    // backup semantics.
    const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathLookup::Missing
                                                                              : PathLookup::Failed;
    }
    const bool described = describe_handle(handle, info);
    CloseHandle(handle);
    return described ? PathLookup::Found : PathLookup::Failed;
}

bool seek(std::FILE* stream, SeekOrigin origin, std::int64_t offset) {
    const int whence = origin == SeekOrigin::Start ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    return _fseeki64(stream, offset, whence) == 0;
}

std::int64_t tell(std::FILE* stream) { return _ftelli64(stream); }

Mapping::~Mapping() {
    if (data_ != nullptr) {
        UnmapViewOfFile(data_);
    }
}

bool Mapping::map(std::FILE* stream, std::size_t length) {
    // A file shorter than the length by now cannot be mapped read-only, and
    // is read instead.
    const std::uint64_t size = length;
    const HANDLE section = CreateFileMappingW(handle_of(stream), nullptr, PAGE_READONLY, static_cast<DWORD>(size >> 32),
                                              static_cast<DWORD>(size), nullptr);
    if (section == nullptr) {
        return false;
    }
    // The view keeps the section alive.
    const void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, length);
    CloseHandle(section);
    if (view == nullptr) {
        return false;
    }
    data_ = static_cast<const std::uint8_t*>(view);
    length_ = length;
    return true;
}

bool convert_guarded(Converter convert, const std::uint8_t* input, std::size_t input_length, std::uint8_t* output,
                     std::uint8_t* work) {
    guarded_begin = input;
    guarded_end = input + input_length;
    void* guard = AddVectoredExceptionHandler(1, on_input_fault);
    // Kept in memory: the jump back restores no register that held it.
    volatile bool converted = false;
    if (__builtin_setjmp(guard_return) == 0) {
        convert(input, input_length, output, work);
        converted = true;
    }
    if (guard != nullptr) {
        RemoveVectoredExceptionHandler(guard);
    }
    return converted;
}

// The C run time here writes nothing of a block of 2 GiB or more, and its
// close reports success when what it still buffered cannot be written: the
// block goes in pieces, and out before the close.
bool write_whole(std::FILE* stream, const std::uint8_t* bytes, std::size_t length) {
    constexpr std::size_t largest_piece = INT_MAX;
    while (length > 0) {
        const std::size_t piece = length < largest_piece ? length : largest_piece;
        if (std::fwrite(bytes, 1, piece, stream) != piece) {
            return false;
        }
        bytes += piece;
        length -= piece;
    }
    return std::fflush(stream) == 0;
}

int descriptor(std::FILE* stream) { return _fileno(stream); }

void binary_standard_streams() {
    for (const int number : {0, 1, 2}) {
        (void)_setmode(number, _O_BINARY);
    }
}

// A write to a pipe that nobody reads fails with ERROR_NO_DATA, which the C
// library gives as EINVAL.
std::string error_words() {
    const int error = errno;
    return std::strerror(error == EINVAL && GetLastError() == ERROR_NO_DATA ? EPIPE : error);
}

// A console draws the bar, and clears it by an escape sequence, which it
// takes only in its terminal mode; one too old for that mode draws none.
bool standard_error_is_terminal() {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(2));
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0 &&
           ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
            SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0);
}

// The C runtime's, in the folder of temporary files.
std::FILE* temporary_file() { return std::tmpfile(); }

bool hold_standard_input_and_error() { return hold_if_closed(0, _O_WRONLY) && hold_if_closed(2, _O_RDONLY); }

NewFile::~NewFile() {
    if (stream_ != nullptr) {
        (void)std::fclose(stream_);
    }
    if (slot_ >= 0) {
        std::wstring wide;
        if (to_wide(path_.c_str(), wide)) {
            DeleteFileW(wide.c_str());
        }
        release_from_removal(slot_);
    }
}

// Windows has no file without a name: this one has a fresh name of its own
// in the target's folder, .dm-PID-N.part, shared for deletion so that an
// interrupt can remove it while it is open.
bool NewFile::create(const char* target, std::string& reason) {
    target_ = through_links(target);
    const std::string folder = folder_of(target_);
    static std::atomic<unsigned> count{0};
    HANDLE handle = INVALID_HANDLE_VALUE;
    while (handle == INVALID_HANDLE_VALUE) {
        path_ = folder + (folder == "." ? "/" : "") + ".dm-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(count++) + ".part";
        std::wstring wide;
        if (!to_wide(path_.c_str(), wide)) {
            reason = words_of(ERROR_INVALID_NAME);
            return false;
        }
        slot_ = hold_for_removal(path_.c_str());
        if (slot_ < 0) {
            reason = "Too many files at once";
            return false;
        }
        handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            release_from_removal(slot_);
            slot_ = -1;
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                reason = error == ERROR_PATH_NOT_FOUND ? missing_folder_words(folder) : words_of(error);
                return false;
            }
        }
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR | _O_BINARY);
    stream_ = fd < 0 ? nullptr : _fdopen(fd, "w+b");
    if (stream_ == nullptr) {
        reason = std::strerror(errno);
        if (fd >= 0) {
            _close(fd);
        } else {
            CloseHandle(handle);
        }
        return false;
    }
    return true;
}

bool NewFile::close() {
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    return closed;
}

// A move within the folder, which replaces only when told. A read-only
// file is replaced too, and its replacement is read-only as it was.
Placing NewFile::place(bool replace, std::string& reason) {
    std::wstring from;
    std::wstring to;
    if (!to_wide(path_.c_str(), from) || !to_wide(target_.c_str(), to)) {
        reason = words_of(ERROR_INVALID_NAME);
        return Placing::Failed;
    }
    const DWORD replaced = replace ? GetFileAttributesW(to.c_str()) : INVALID_FILE_ATTRIBUTES;
    const bool read_only = replaced != INVALID_FILE_ATTRIBUTES && (replaced & FILE_ATTRIBUTE_READONLY) != 0 &&
                           (replaced & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (read_only && SetFileAttributesW(to.c_str(), replaced & ~DWORD{FILE_ATTRIBUTE_READONLY}) == 0) {
        reason = words_of(GetLastError());
        return Placing::Failed;
    }
    if (MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) == 0) {
        const DWORD error = GetLastError();
        if (read_only) {
            SetFileAttributesW(to.c_str(), replaced);
        }
        if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
            return Placing::TargetExists;
        }
        reason = words_of(error);
        return Placing::Failed;
    }
    release_from_removal(slot_);
    slot_ = -1;
    if (read_only) {
        SetFileAttributesW(to.c_str(), GetFileAttributesW(to.c_str()) | FILE_ATTRIBUTE_READONLY);
    }
    return Placing::Placed;
}

}  // namespace dm::sys
