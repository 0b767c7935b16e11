// The tool runner on Windows: CreateProcessW with the standard handles
// redirected, and TerminateProcess for a run that hangs or is to be cut off.
#include "tool_runner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Long enough for any test's run, short enough that a hang is seen.
constexpr DWORD kRunMilliseconds = 30'000;
// The exit status of a run that took longer than that.
constexpr UINT kTimedOutStatus = 124;

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() {
        if (handle_ != nullptr) {
            EXPECT_TRUE(CloseHandle(handle_));
        }
    }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(handle_, other.handle_);  // this one's goes with `other`
        return *this;
    }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HANDLE handle_ = nullptr;
};

std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
    EXPECT_GT(size, 0) << "not UTF-8: " << utf8;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::vector<std::wstring> Wide(const std::vector<std::string>& arguments) {
    std::vector<std::wstring> wide;
    for (const std::string& argument : arguments) wide.push_back(Wide(argument));
    return wide;
}

// A built program's path as the build knows it. A build made on Linux for
// Wine knows the host's path; Wine names that file on its own drives.
fs::path BuiltPath(const char* built) {
    if (built[0] != '/') return fs::path(std::u8string(built, built + std::char_traits<char>::length(built)));
    using UnixToDos = WCHAR* (*)(const char*);
    const auto unixToDos = reinterpret_cast<UnixToDos>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    EXPECT_NE(unixToDos, nullptr) << "a host path outside Wine: " << built;
    if (unixToDos == nullptr) return {};
    WCHAR* dosName = unixToDos(built);
    EXPECT_NE(dosName, nullptr) << built;
    if (dosName == nullptr) return {};
    fs::path path(dosName);
    HeapFree(GetProcessHeap(), 0, dosName);
    return path;
}

}  // namespace

fs::path ToolPath() { return BuiltPath(TOVRUN_BINARY); }

namespace {

// One argument as the C run-time's parser of the command line reads it
// back: quoted when it has a blank or a quote or is empty, its quotes and
// the backslashes before them escaped.
void AppendQuoted(std::wstring& commandLine, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        commandLine += argument;
        return;
    }
    commandLine += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are taken literally except before a quote.
        commandLine.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        commandLine += c;
    }
    commandLine.append(2 * backslashes, L'\\');
    commandLine += L'"';
}

SECURITY_ATTRIBUTES Inherited() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// A file for one of the tool's standard handles, which it inherits.
Handle InheritableFile(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherited = Inherited();
    Handle file(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file) << path << ": error " << GetLastError();
    return file;
}

std::wstring CommandLine(const fs::path& program, const std::vector<std::wstring>& arguments) {
    std::wstring commandLine;
    AppendQuoted(commandLine, program.native());
    for (const std::wstring& argument : arguments) {
        commandLine += L' ';
        AppendQuoted(commandLine, argument);
    }
    return commandLine;
}

// Starts `program` (null: the command line's first word) in `directory`
// with the given standard handles; an empty process handle when it could
// not be started.
Handle Start(const wchar_t* program, std::wstring commandLine, const fs::path& directory, HANDLE in, HANDLE out,
             HANDLE err) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION started{};
    // Wine on a busy machine was seen to refuse a start now and then with
    // ERROR_INTERNAL_ERROR, a failure of its own and none of the caller's:
    // such a start is tried again, twice at most.
    bool created = false;
    for (int tries = 0; !created && tries < 3; ++tries) {
        created = CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 directory.empty() ? nullptr : directory.c_str(), &startup, &started);
        if (!created && GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    EXPECT_TRUE(created) << "error " << GetLastError();
    if (!created) return {};
    EXPECT_TRUE(CloseHandle(started.hThread));
    return Handle(started.hProcess);
}

// Starts the tool in `dir` with the given standard handles.
Handle StartTool(const TempDir& dir, const std::vector<std::wstring>& arguments, HANDLE out, HANDLE err) {
    const fs::path tool = ToolPath();
    const Handle in = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    return Start(tool.c_str(), CommandLine(tool, arguments), dir.path(), in.get(), out, err);
}

Handle StartTool(const TempDir& dir, const std::vector<std::string>& arguments, HANDLE out, HANDLE err) {
    return StartTool(dir, Wide(arguments), out, err);
}

// Waits for the tool to end, `timeout` at most, then ends it with
// `endedWith`; returns its exit status.
int ExitStatusOf(const Handle& process, DWORD timeout = kRunMilliseconds, UINT endedWith = kTimedOutStatus) {
    if (!process) return -1;
    if (WaitForSingleObject(process.get(), timeout) == WAIT_TIMEOUT) {
        // A run that ended on its own just now stays ended, with its own status.
        TerminateProcess(process.get(), endedWith);
        EXPECT_EQ(WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
    }
    DWORD status = 0;
    EXPECT_TRUE(GetExitCodeProcess(process.get(), &status));
    return static_cast<int>(status);
}

// What a pipe gives until the tool's end closes it.
std::string ReadUntilEnd(HANDLE pipe) {
    std::string got;
    char buffer[4096];
    DWORD size = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &size, nullptr)) got.append(buffer, size);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    return got;
}

fs::path BesideDir(const TempDir& dir, std::wstring_view suffix) {
    return dir.path().parent_path() / (dir.path().filename().native() + std::wstring(suffix));
}

// Runs the process that `start` starts with standard output and error
// going to files beside `dir`, and returns its exit status and what it wrote.
template <typename Start>
ToolRun Captured(const TempDir& dir, Start start) {
    const fs::path outPath = BesideDir(dir, L".out");
    const fs::path errPath = BesideDir(dir, L".err");
    ToolRun run;
    {
        const Handle out = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
        const Handle err = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
        const Handle process = start(out.get(), err.get());
        run.exitStatus = ExitStatusOf(process);
    }
    run.out = FileBytes(outPath);
    run.err = FileBytes(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return run;
}

}  // namespace

TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / ("tovrun-test-" + std::to_string(random()));
        if (fs::create_directory(candidate)) path_ = candidate;
    }
    EXPECT_FALSE(path_.empty());
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path TempDir::At(const std::string& name) const { return path_ / fs::path(std::u8string(name.begin(), name.end())); }

ToolRun RunToolWithUtf16Arguments(const TempDir& dir, const std::vector<std::wstring>& arguments) {
    return Captured(dir, [&](HANDLE out, HANDLE err) { return StartTool(dir, arguments, out, err); });
}

ToolRun RunTool(const TempDir& dir, const std::vector<std::string>& arguments) {
    return RunToolWithUtf16Arguments(dir, Wide(arguments));
}

ToolRun RunToolThroughCmd(const TempDir& dir, const std::string& commandLine) {
    // cmd's status when it could not start the program. Wine's cmd gave it
    // once in some hundred runs under a heavy load of other Wine tests,
    // with the program there all along; the tool had not run, so its run
    // is tried again, a few times at most.
    constexpr int kCmdCouldNotStart = 9009;
    constexpr int kAttempts = 3;
    const Handle in = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    // /s: cmd takes off the outer quotes and leaves the rest as it is.
    const std::wstring cmdLine = L"cmd.exe /s /c \"\"" + ToolPath().native() + L"\" " + Wide(commandLine) + L"\"";
    ToolRun run;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        run = Captured(dir, [&](HANDLE out, HANDLE err) { return Start(nullptr, cmdLine, dir.path(), in.get(), out, err); });
        if (run.exitStatus != kCmdCouldNotStart) break;
    }
    return run;
}

ToolRun RunToolAppendingTo(const TempDir& dir, const std::vector<std::string>& arguments,
                           const std::string& outputName, unsigned long sharing) {
    const fs::path errPath = BesideDir(dir, L".err");
    ToolRun run;
    {
        SECURITY_ATTRIBUTES inherited = Inherited();
        const Handle out(CreateFileW(dir.At(outputName).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, sharing, &inherited,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(out) << outputName << ": error " << GetLastError();
        const Handle err = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
        const Handle process = StartTool(dir, Wide(arguments), out.get(), err.get());
        run.exitStatus = ExitStatusOf(process);
    }
    run.err = FileBytes(errPath);
    fs::remove(errPath);
    return run;
}

std::vector<int> RunToolsAtOnce(const TempDir& dir, const std::vector<std::vector<std::string>>& runs) {
    const Handle null = InheritableFile(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
    std::vector<Handle> processes;
    for (const std::vector<std::string>& arguments : runs) processes.push_back(StartTool(dir, arguments, null.get(), null.get()));
    std::vector<int> statuses;
    for (const Handle& process : processes) statuses.push_back(ExitStatusOf(process));
    return statuses;
}

struct TestHelper::Running {
    Handle process;
    std::optional<Handle> input;  // the helper's standard input, ours to end
    Handle output;
    std::string said;
    std::thread reader;
};

TestHelper::TestHelper(const std::vector<std::wstring>& arguments) : running_(std::make_unique<Running>()) {
    SECURITY_ATTRIBUTES inherited = Inherited();
    HANDLE inRead = nullptr;
    HANDLE inWrite = nullptr;
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    EXPECT_TRUE(CreatePipe(&inRead, &inWrite, &inherited, 0));
    EXPECT_TRUE(CreatePipe(&outRead, &outWrite, &inherited, 0));
    const Handle theirInput(inRead);
    const Handle theirOutput(outWrite);
    running_->input.emplace(inWrite);
    running_->output = Handle(outRead);
    // Only the helper's ends are inherited, so that its pipes end with it.
    EXPECT_TRUE(SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0));
    EXPECT_TRUE(SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0));
    const fs::path helper = BuiltPath(TOVRUN_TEST_HELPER);
    running_->process = Start(helper.c_str(), CommandLine(helper, arguments), {}, theirInput.get(),
                              theirOutput.get(), GetStdHandle(STD_ERROR_HANDLE));
}

TestHelper::~TestHelper() {
    if (running_->input) Finish();
}

bool TestHelper::WaitUntilReady() {
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (line.size() < 6 && ReadFile(running_->output.get(), &c, 1, &got, nullptr) && got == 1) line += c;
    if (line != "ready\n") return false;
    running_->reader = std::thread([running = running_.get()] { running->said = ReadUntilEnd(running->output.get()); });
    return true;
}

ToolRun TestHelper::Finish() {
    running_->input.reset();
    ToolRun run;
    run.exitStatus = ExitStatusOf(running_->process);
    if (running_->reader.joinable()) running_->reader.join();
    run.out = running_->said;
    return run;
}

ToolRun RunToolIntoPipe(const TempDir& dir, const std::vector<std::string>& arguments) {
    const fs::path errPath = BesideDir(dir, L".err");
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    SECURITY_ATTRIBUTES inherited = Inherited();
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherited, 0));
    const Handle reading(readEnd);
    // Only the tool's end is inherited, so that the pipe ends with the tool.
    EXPECT_TRUE(SetHandleInformation(reading.get(), HANDLE_FLAG_INHERIT, 0));
    ToolRun run;
    {
        std::optional<Handle> writing(std::in_place, writeEnd);
        const Handle err = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
        const Handle process = StartTool(dir, arguments, writing->get(), err.get());
        writing.reset();  // the tool's is then the only writing end
        // Read beside the wait, so that a run that hangs is ended all the same.
        std::thread reader([&] {
            if (process) run.out = ReadUntilEnd(reading.get());
        });
        run.exitStatus = ExitStatusOf(process);
        reader.join();
    }
    run.err = FileBytes(errPath);
    fs::remove(errPath);
    return run;
}

bool RunsUnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

int RunToolAndTerminate(const TempDir& dir, const std::vector<std::string>& arguments,
                        std::chrono::microseconds after) {
    const Handle null = InheritableFile(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
    const Handle process = StartTool(dir, arguments, null.get(), null.get());
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(after).count();
    return ExitStatusOf(process, static_cast<DWORD>(milliseconds), kTerminatedStatus);
}
