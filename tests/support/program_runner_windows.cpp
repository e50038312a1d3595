// The Windows side of the test runner: a program is started with
// CreateProcessW, its standard streams bound to inheritable handles.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "program_runner.h"

namespace {

// Converts in two calls: the first, with no buffer, returns the number of UTF-16 units, and the
// second fills a string of that size. The input length is passed explicitly, so no terminator is
// counted. Empty text returns early because MultiByteToWideChar fails on a length of 0.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
    return text;
}

// Quoted as the C run time splits a command line: backslashes count only
// before a quote, where each is doubled.
void append_argument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) {
        line += L' ';
    }
    // An empty argument falls through to the quoting, since without "" it would vanish from the
    // command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A run of backslashes is held back until the character after it is known. One backslash
        // before a quote gives 2 * 1 + 1 = 3, the last of them escaping the quote; before a letter
        // it stays one.
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

// An empty path opens NUL. The handle belongs to the caller, and a failure throws, so
// INVALID_HANDLE_VALUE is never returned.
HANDLE inheritable_file(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // The temporary string from wide() lives until the whole initializer has been evaluated, so
    // its c_str() holds during the call.
    const HANDLE file = CreateFileW(path.empty() ? L"NUL" : wide(path).c_str(), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + (path.empty() ? std::string("NUL") : path));
    }
    return file;
}

// One end is the child's, inheritable; the other stays here.
void make_pipe(HANDLE& read, HANDLE& write, bool child_writes) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // CreatePipe makes both ends inheritable, so this process's end is taken out again. A child
    // that inherited the write end of its own standard input would never see the input end.
    if (!CreatePipe(&read, &write, &inherit, 0) ||
        !SetHandleInformation(child_writes ? read : write, HANDLE_FLAG_INHERIT, 0)) {
        throw std::runtime_error("CreatePipe failed");
    }
}

// Sets the child's variables in this process for the moment of its start,
// and puts back what was there.
class EnvironmentOverride {
public:
    // Each old value is saved before the new one is set. The change is process-wide and lasts as
    // long as the object, so other threads see it too.
    explicit EnvironmentOverride(const std::vector<std::pair<std::string, std::string>>& variables) {
        for (const auto& [name, value] : variables) {
            const std::wstring wide_name = wide(name);
            // 32767 characters is the longest value Windows allows a variable, terminator
            // included.
            wchar_t old[32767];
            const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), old, 32767);
            saved_.push_back(
                {wide_name, length > 0 ? std::optional<std::wstring>(std::wstring(old, length)) : std::nullopt});
            SetEnvironmentVariableW(wide_name.c_str(), wide(value).c_str());
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
    ~EnvironmentOverride() {
        for (const auto& [name, value] : saved_) {
            // A null value removes the variable, which restores one that was not set before.
            SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
        }
    }

private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

// Wine's ntdll exports this function and the one in Windows does not, so finding it tells the two
// apart.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The file's 8.3 name, where its file system gives one.
std::string short_path(const std::string& path) {
    wchar_t short_name[MAX_PATH];
    const DWORD length = GetShortPathNameW(wide(path).c_str(), short_name, MAX_PATH);
    // On success the length leaves out the terminator; when the buffer is too small it is the size
    // needed. A value of MAX_PATH or more therefore means that short_name was not filled.
    if (length == 0 || length >= MAX_PATH) {
        throw std::runtime_error("no short name for " + path);
    }
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, short_name, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, short_name, static_cast<int>(length), utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

}  // namespace

const char* line_end() { return "\r\n"; }

const char* null_device() { return "NUL"; }

std::vector<std::string> standard_output_names() { return {}; }

const char* standard_output_name_obstacle() { return "Windows has no name for standard output"; }

// Names differ only in case, either slash separates, and a long name has a
// short one.
std::vector<std::string> other_names(const std::string& dir, const std::string& name) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    const std::string long_name = dir + "/a long name of " + name;
    // The hard link gives the same file a name too long for 8.3, so that short_path has something
    // to shorten. It stays in dir, and a second call with the same dir and name throws because the
    // link exists.
    std::filesystem::create_hard_link(native_path(dir + "/" + name), native_path(long_name));
    // Windows resolves "sub\.." in the text of the path, so no directory named sub has to exist.
    return {dir + "/" + upper, dir + "/sub\\..\\" + name, dir + "\\" + name, short_path(long_name)};
}

std::optional<std::string> linux_file(const std::string& path) {
    if (!under_wine()) {
        return std::nullopt;
    }
    // Wine maps drive Z: to the root of the host's file system by default, so /etc/hosts becomes
    // Z:/etc/hosts.
    return "Z:" + path;
}

// Not /sys's files: Wine maps them, with a page of their own.
std::vector<MisreportingFile> misreporting_files() {
    if (!under_wine()) {
        return {};
    }
    return {{"Z:/proc/version", 0}};
}

const char* make_fifo(const std::string& /*path*/) { return "needs a FIFO, which Windows has not"; }

const char* file_size_limit_obstacle() { return "a file-size limit is a POSIX resource limit, which Windows has not"; }

void ignore_file_size_signal(bool /*ignored*/) {
    throw std::runtime_error("Windows has no file-size limit, nor its signal");
}

void stop_program(const RunningProgram& /*running*/, Stop /*how*/) {
    throw std::runtime_error("the runner stops no Windows program before it ends");
}

const char* stop_obstacle(Stop how) {
    return how == Stop::Interrupt
               ? "Ctrl+C reaches a program through a console that the test shares with it, and Wine gives the "
                 "suite's programs none (GenerateConsoleCtrlEvent and AllocConsole fail)"
               : "a program ended at once (TerminateProcess) leaves its new file, as Windows has no file without a "
                 "name";
}

// Windows's file systems take no control character nor any of <>:"/\|?* in a name.
const char* file_name_obstacle(const std::string& name) {
    for (const char c : name) {
        // The cast keeps the bytes of UTF-8 letters, 0x80 and up, from turning negative where char
        // is signed and so passing for control characters.
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr) {
            return "Windows's file systems take no control character nor any of <>:\"/\\|?* in a name";
        }
    }
    return nullptr;
}

const char* host_tool_obstacle() {
    return "the tests run where the Windows programs do, where the host's tools (sox) are not at hand";
}

// Windows asks for a privilege or developer mode; Wine makes none.
const char* symbolic_link_obstacle() {
    // The attempt is made once per process and its answer kept. The target need not exist, as a
    // dangling link proves the ability just as well.
    static const bool made = [] {
        const TempDir dir;
        std::error_code error;
        std::filesystem::create_symlink("target", native_path(dir / "link"), error);
        return !error;
    }();
    return made ? nullptr : "the system makes no symbolic link for the test";
}

RunResult run_host_tool(const std::vector<std::string>& command, const RunOptions& /*options*/) {
    throw std::runtime_error(command.front() + " cannot run here: " + host_tool_obstacle());
}

const char* address_limit_obstacle() {
    return "a limit on the address space is a POSIX resource limit, which Windows has not";
}

bool wait_until_mapped(const RunningProgram& /*running*/, const std::string& path) {
    throw std::runtime_error("no test can see what a Windows process maps, " + path + " among it");
}

// The whole test program runs where the programs do, so they start directly.
bool programs_emulated() { return false; }

// Opens the child's three streams, starts it, drops this process's copies of the child's handles
// and feeds standard input before returning. The result owns the process handle, the pipe if there
// is one, and the capture files; wait_program releases them, so each started program should be
// passed to it once.
RunningProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const RunOptions& options) {
    static int serial = 0;
    const std::u8string temporary = std::filesystem::temp_directory_path().generic_u8string();
    // The process id separates test programs that run at the same time, and the serial number
    // separates the starts within one.
    const std::string capture = std::string(temporary.begin(), temporary.end()) + "/dm-capture-" +
                                std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++);
    // out_pipe stays -1 unless output goes to a pipe read here; wait_program then takes the output
    // from out_path instead.
    RunningProgram running{-1, capture + ".out", capture + ".err", -1, nullptr};

    std::wstring command_line;
    append_argument(command_line, wide(program));
    for (const std::string& argument : arguments) {
        append_argument(command_line, wide(argument));
    }

    HANDLE stdin_read = nullptr;
    HANDLE stdin_write = nullptr;
    // Given data goes through a pipe, a closed input leaves the handle null, and otherwise the
    // child reads NUL and meets the end of input at once.
    if (options.stdin_data) {
        make_pipe(stdin_read, stdin_write, false);
    } else if (!options.stdin_closed) {
        stdin_read = inheritable_file("", GENERIC_READ, OPEN_EXISTING);
    }
    HANDLE out = nullptr;
    HANDLE out_read = nullptr;
    switch (options.standard_output) {
        case StandardOutput::Captured:
            out = inheritable_file(running.out_path, GENERIC_WRITE, CREATE_ALWAYS);
            break;
        case StandardOutput::Pipe:
        case StandardOutput::BrokenPipe:
            make_pipe(out_read, out, true);
            // With the only read end closed before the child starts, its writes to standard output
            // fail from the first one on.
            if (options.standard_output == StandardOutput::BrokenPipe) {
                CloseHandle(out_read);
                out_read = nullptr;
            }
            break;
        case StandardOutput::File:
            // Append access without general write access sends every write to the end of the file,
            // and OPEN_ALWAYS keeps what the file already holds.
            out = inheritable_file(options.standard_output_file, FILE_APPEND_DATA, OPEN_ALWAYS);
            break;
        case StandardOutput::Closed:
            break;
    }
    // Standard error goes to a file in every mode, so the child cannot stall on an error pipe that
    // nobody drains.
    const HANDLE err = inheritable_file(running.err_path, GENERIC_WRITE, CREATE_ALWAYS);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = stdin_read;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring directory = wide(options.working_directory);
    BOOL started = FALSE;
    DWORD error = 0;
    {
        // The child gets its variables by inheriting this process's environment, as CreateProcessW
        // is given no block of its own. The override therefore has to span every attempt and ends
        // with this scope.
        const EnvironmentOverride environment(options.environment);
        // Under load, Wine now and then loses a child before its first
        // instruction and says ERROR_INTERNAL_ERROR; the program never ran,
        // so starting it again is safe. Windows has no such failure.
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            // CreateProcessW may write into the command line, hence the mutable data(). Handle
            // inheritance must be TRUE for the standard handles to reach the child.
            started = CreateProcessW(wide(program).c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     directory.empty() ? nullptr : directory.c_str(), &startup, &process);
            // The error is read here because restoring the environment at the end of the scope
            // makes further system calls that could replace it.
            error = started ? 0 : GetLastError();
            // Success sets error to 0 and so leaves the loop as well; only ERROR_INTERNAL_ERROR
            // under Wine leads to another of the five attempts.
            if (error != ERROR_INTERNAL_ERROR || !under_wine()) {
                break;
            }
        }
    }
    // The child has its own copies now. If out stayed open here, reading out_read would never
    // reach an end; if stdin_read did, writing to a child that has exited would not fail.
    for (const HANDLE handle : {stdin_read, out, err}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
    if (!started) {
        // With no child there will be no wait_program call, so this process's pipe ends are closed
        // before the throw.
        for (const HANDLE handle : {stdin_write, out_read}) {
            if (handle != nullptr) {
                CloseHandle(handle);
            }
        }
        throw std::runtime_error("cannot start " + program + ": error " + std::to_string(error));
    }
    CloseHandle(process.hThread);
    running.pid = static_cast<pid_t>(process.dwProcessId);
    // The open process handle keeps the exit code available after the child ends, and keeps its id
    // from being reused.
    running.process = process.hProcess;
    if (out_read != nullptr) {
        // The descriptor takes over the handle, so _close on it closes both. Binary mode leaves CR
        // LF as the child wrote it.
        running.out_pipe = _open_osfhandle(reinterpret_cast<std::intptr_t>(out_read), _O_RDONLY | _O_BINARY);
    }
    if (stdin_write != nullptr) {
        const std::string& data = *options.stdin_data;
        std::size_t done = 0;
        DWORD written = 0;
        // A child that stops reading ends the feed; its result tells why.
        while (done < data.size() &&
               WriteFile(stdin_write, data.data() + done,
                         static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 20)), &written, nullptr)) {
            done += written;
        }
        // Closing the write end is what tells the child that its input is over; empty data comes
        // straight here.
        CloseHandle(stdin_write);
    }
    return running;
}

// Collects the result and releases what start_program handed over: it closes the pipe and the
// process handle and deletes the capture files.
RunResult wait_program(const RunningProgram& running) {
    std::string piped;
    // The pipe is drained before the wait. A child blocked on a full pipe would never exit, and
    // the wait has no time limit.
    if (running.out_pipe >= 0) {
        char chunk[1 << 16];
        for (int n = 0; (n = _read(running.out_pipe, chunk, sizeof chunk)) > 0;) {
            piped.append(chunk, static_cast<std::size_t>(n));
        }
        _close(running.out_pipe);
    }
    const HANDLE process = static_cast<HANDLE>(running.process);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    // A crash ends the process with an exception code, far above a status.
    RunResult result{code <= 255 ? static_cast<int>(code) : -1,
                     running.out_pipe >= 0 ? piped : read_text(running.out_path), read_text(running.err_path)};
    // Both files have been read into result by now. When output went elsewhere than to a capture,
    // no .out file was made, and the failed deletion is ignored.
    DeleteFileW(wide(running.out_path).c_str());
    DeleteFileW(wide(running.err_path).c_str());
    return result;
}

RunResult run_with_pipe_input(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& data) {
    static int serial = 0;
    const std::string name =
        "\\\\.\\pipe\\dm-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++);
    // The pipe exists before the program starts, so its name can be opened from the first
    // instruction on. It has a single instance, and data flows only towards the program.
    const HANDLE pipe = CreateNamedPipeW(wide(name).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                         1 << 16, 0, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot make " + name);
    }
    std::vector<std::string> named = arguments;
    for (std::string& argument : named) {
        // Only an argument that is exactly {pipe} is replaced, not one that merely contains it.
        argument = argument == "{pipe}" ? name : argument;
    }
    const RunningProgram running = start_program(program, named);
    // A program that never opens the pipe leaves nothing to wait for.
    if (ConnectNamedPipe(pipe, nullptr) != 0 || GetLastError() == ERROR_PIPE_CONNECTED) {
        std::size_t done = 0;
        DWORD written = 0;
        while (done < data.size() &&
               WriteFile(pipe, data.data() + done,
                         static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 16)), &written, nullptr)) {
            done += written;
        }
        // Waits until the program has read all that was written, before the pipe is closed.
        FlushFileBuffers(pipe);
    }
    // Closing ends the program's input, so it comes before wait_program; a program still reading
    // would otherwise never exit.
    CloseHandle(pipe);
    return wait_program(running);
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
    return wait_program(start_program(program, arguments, options));
}
