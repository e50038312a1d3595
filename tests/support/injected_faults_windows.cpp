// The Windows side of injected_faults.cpp, for the calls of
// system_windows.cpp and the frame: the linker routes them here (--wrap; a
// call into a DLL goes through its import pointer, __imp_<name>, which is
// wrapped instead). DM_INJECT_FAULT works as there.
#include <windows.h>
// clang-format off
#include <shellapi.h>
// clang-format on
#include <io.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <iterator>

#include "fault_plan.h"

// The linker's --wrap fixes these names.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
std::size_t __real_fread(void* buffer, std::size_t size, std::size_t count, std::FILE* stream);
int __real_ferror(std::FILE* stream);
std::size_t __real_fwrite(const void* buffer, std::size_t size, std::size_t count, std::FILE* stream);
int __real_fclose(std::FILE* stream);
int __real_fflush(std::FILE* stream);
void* __real_malloc(std::size_t size);
void* __real_realloc(void* block, std::size_t size);
extern decltype(&_wfopen) __real___imp__wfopen;
extern decltype(&_fseeki64) __real___imp__fseeki64;
extern decltype(&_ftelli64) __real___imp__ftelli64;
extern decltype(&_wopen) __real___imp__wopen;
extern decltype(&_dup2) __real___imp__dup2;
extern decltype(&GetFileType) __real___imp_GetFileType;
extern decltype(&CreateFileW) __real___imp_CreateFileW;
extern decltype(&CreateFileMappingW) __real___imp_CreateFileMappingW;
extern decltype(&MapViewOfFile) __real___imp_MapViewOfFile;
extern decltype(&UnmapViewOfFile) __real___imp_UnmapViewOfFile;
extern decltype(&AddVectoredExceptionHandler) __real___imp_AddVectoredExceptionHandler;
extern decltype(&GetCommandLineW) __real___imp_GetCommandLineW;
}

namespace {

// Lose is no call: where it "fails", the view just made loses its pages, as a
// file on a network or a removable disk does when it goes.
enum Call {
    Arguments,
    Open,
    Identify,
    Lookup,
    Seek,
    Tell,
    Read,
    Write,
    Close,
    Flush,
    Hold,
    Dup,
    Map,
    View,
    Lose,
    Unmap,
    Guard,
    Alloc,
    CallKinds
};
constexpr const char* call_names[CallKinds] = {"arguments", "open",  "identify", "lookup", "seek",  "tell",
                                               "read",      "write", "close",    "flush",  "hold",  "dup",
                                               "map",       "view",  "lose",     "unmap",  "guard", "alloc"};

constexpr CallNames kinds{call_names, CallKinds};

// What the C run time does before the program asks for its arguments, the
// first thing it does, is neither counted nor failed.
bool started = false;

// Counts the call and tells whether it is the one to fail; sets errno and
// the last error if so.
bool fails(Call call, int error, DWORD system_error) {
    started = started || call == Arguments;
    if (!started) {
        return false;
    }
    const bool failing = planned_to_fail(kinds, call);
    if (failing) {
        errno = error;
        SetLastError(system_error);
    }
    return failing;
}

// The stream whose read or flush was made to fail, so that ferror reports it.
std::FILE* failed_stream = nullptr;

// The path of the input, the one file the programs open for reading, kept
// here: the frame's wide copy of it goes once the file is open.
wchar_t input_path[32768];

FILE* __cdecl open_stand_in(const wchar_t* path, const wchar_t* mode) {
    if (mode[0] == L'r' && wcslen(path) < std::size(input_path)) {
        wcscpy(input_path, path);
    }
    return fails(Open, EACCES, ERROR_ACCESS_DENIED) ? nullptr : __real___imp__wfopen(path, mode);
}

int __cdecl seek_stand_in(FILE* stream, __int64 offset, int whence) {
    return fails(Seek, EIO, ERROR_READ_FAULT) ? -1 : __real___imp__fseeki64(stream, offset, whence);
}

__int64 __cdecl tell_stand_in(FILE* stream) {
    return fails(Tell, EIO, ERROR_READ_FAULT) ? -1 : __real___imp__ftelli64(stream);
}

int __cdecl hold_stand_in(const wchar_t* path, int flags, ...) {
    return fails(Hold, EACCES, ERROR_ACCESS_DENIED) ? -1 : __real___imp__wopen(path, flags);
}

int __cdecl dup_stand_in(int from, int to) {
    return fails(Dup, EMFILE, ERROR_TOO_MANY_OPEN_FILES) ? -1 : __real___imp__dup2(from, to);
}

DWORD WINAPI identify_stand_in(HANDLE handle) {
    return fails(Identify, EIO, ERROR_INVALID_HANDLE) ? FILE_TYPE_UNKNOWN : __real___imp_GetFileType(handle);
}

HANDLE WINAPI lookup_stand_in(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE model) {
    return fails(Lookup, EIO, ERROR_IO_DEVICE)
               ? INVALID_HANDLE_VALUE
               : __real___imp_CreateFileW(path, access, share, security, disposition, flags, model);
}

HANDLE WINAPI map_stand_in(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protection, DWORD high, DWORD low,
                           LPCWSTR name) {
    return fails(Map, ENOMEM, ERROR_NOT_ENOUGH_MEMORY)
               ? nullptr
               : __real___imp_CreateFileMappingW(file, security, protection, high, low, name);
}

// The view whose pages were lost.
const std::uint8_t* lost_begin = nullptr;
const std::uint8_t* lost_end = nullptr;

LPVOID WINAPI view_stand_in(HANDLE section, DWORD access, DWORD high, DWORD low, SIZE_T length) {
    if (fails(View, ENOMEM, ERROR_NOT_ENOUGH_MEMORY)) {
        return nullptr;
    }
    void* view = __real___imp_MapViewOfFile(section, access, high, low, length);
    DWORD previous = 0;
    if (view != nullptr && fails(Lose, EIO, ERROR_DEVICE_NOT_CONNECTED) &&
        VirtualProtect(view, length, PAGE_NOACCESS, &previous) != 0) {
        lost_begin = static_cast<const std::uint8_t*>(view);
        lost_end = lost_begin + length;
    }
    return view;
}

// Windows reports a lost page of a view as EXCEPTION_IN_PAGE_ERROR; a page
// made inaccessible faults as an access violation, which is retold so
// before the guard sees it.
LONG CALLBACK retell_as_lost_page(EXCEPTION_POINTERS* exception) {
    EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    const auto* address = reinterpret_cast<const std::uint8_t*>(record.ExceptionInformation[1]);
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2 && address >= lost_begin &&
        address < lost_end) {
        record.ExceptionCode = EXCEPTION_IN_PAGE_ERROR;
        record.ExceptionInformation[2] = static_cast<ULONG_PTR>(0xC000009DL);  // STATUS_DEVICE_NOT_CONNECTED
        record.NumberParameters = 3;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

WINBOOL WINAPI unmap_stand_in(LPCVOID view) {
    return fails(Unmap, EINVAL, ERROR_INVALID_ADDRESS) ? FALSE : __real___imp_UnmapViewOfFile(view);
}

PVOID WINAPI guard_stand_in(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
    if (fails(Guard, ENOMEM, ERROR_NOT_ENOUGH_MEMORY)) {
        return nullptr;
    }
    PVOID guard = __real___imp_AddVectoredExceptionHandler(first, handler);
    if (lost_begin != nullptr) {
        // Ahead of the guard; left in place to the end of the process.
        (void)__real___imp_AddVectoredExceptionHandler(1, retell_as_lost_page);
    }
    return guard;
}

LPWSTR WINAPI arguments_stand_in() {
    return fails(Arguments, ENOMEM, ERROR_NOT_ENOUGH_MEMORY) ? nullptr : __real___imp_GetCommandLineW();
}

}  // namespace

// The programs' own handle shares writing; a mapped file does not shrink on
// Windows, which the test finds when it is left as long as it was.
void shrink_input(unsigned long long length) {
    if (input_path[0] == 0) {
        return;
    }
    const HANDLE file =
        __real___imp_CreateFileW(input_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(length);
    (void)(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(file) != 0);
    CloseHandle(file);
}

void write_log(const char* line, std::size_t length) {
    DWORD written = 0;
    // Nothing to do if the log cannot be written: the test then fails on it.
    (void)WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
}

extern "C" {

decltype(&_wfopen) __wrap___imp__wfopen = open_stand_in;
decltype(&_fseeki64) __wrap___imp__fseeki64 = seek_stand_in;
decltype(&_ftelli64) __wrap___imp__ftelli64 = tell_stand_in;
decltype(&_wopen) __wrap___imp__wopen = hold_stand_in;
decltype(&_dup2) __wrap___imp__dup2 = dup_stand_in;
decltype(&GetFileType) __wrap___imp_GetFileType = identify_stand_in;
decltype(&CreateFileW) __wrap___imp_CreateFileW = lookup_stand_in;
decltype(&CreateFileMappingW) __wrap___imp_CreateFileMappingW = map_stand_in;
decltype(&MapViewOfFile) __wrap___imp_MapViewOfFile = view_stand_in;
decltype(&UnmapViewOfFile) __wrap___imp_UnmapViewOfFile = unmap_stand_in;
decltype(&AddVectoredExceptionHandler) __wrap___imp_AddVectoredExceptionHandler = guard_stand_in;
decltype(&GetCommandLineW) __wrap___imp_GetCommandLineW = arguments_stand_in;

std::size_t __wrap_fread(void* buffer, std::size_t size, std::size_t count, std::FILE* stream) {
    if (fails(Read, EIO, ERROR_READ_FAULT)) {
        failed_stream = stream;
        return 0;
    }
    return __real_fread(buffer, size, count, stream);
}

int __wrap_ferror(std::FILE* stream) { return stream == failed_stream ? 1 : __real_ferror(stream); }

std::size_t __wrap_fwrite(const void* buffer, std::size_t size, std::size_t count, std::FILE* stream) {
    return fails(Write, ENOSPC, ERROR_DISK_FULL) ? 0 : __real_fwrite(buffer, size, count, stream);
}

// A failed close still releases the stream, as the C library's does.
int __wrap_fclose(std::FILE* stream) {
    const bool failing = fails(Close, EIO, ERROR_WRITE_FAULT);
    const int result = __real_fclose(stream);
    return failing ? EOF : result;
}

// A failed flush loses what was buffered, as on a full disk.
int __wrap_fflush(std::FILE* stream) {
    if (fails(Flush, ENOSPC, ERROR_DISK_FULL)) {
        stream->_ptr = stream->_base;
        stream->_cnt = 0;
        failed_stream = stream;
        return EOF;
    }
    return __real_fflush(stream);
}

void* __wrap_malloc(std::size_t size) {
    return fails(Alloc, ENOMEM, ERROR_NOT_ENOUGH_MEMORY) ? nullptr : __real_malloc(size);
}

void* __wrap_realloc(void* block, std::size_t size) {
    return fails(Alloc, ENOMEM, ERROR_NOT_ENOUGH_MEMORY) ? nullptr : __real_realloc(block, size);
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
