#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What one run of the built tool left behind.
struct ToolRun {
    int exitStatus = -1;  // on POSIX, 128 + the signal that ended it
    std::string out;
    std::string err;
};

// A fresh directory for one test, removed with everything in it afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Where `name` is in the directory. Names are bytes, as the tool takes
    // them, except on Windows, whose names are UTF-16: there they are UTF-8.
    std::filesystem::path At(const std::string& name) const;
    void Write(const std::string& name, std::string_view bytes) const;
    std::string Read(const std::string& name) const;
    bool Has(const std::string& name) const;
    // The names in the directory, sorted.
    std::vector<std::string> List() const;

#ifndef _WIN32
    // Where RunScript puts the tool: beside the directory, in the test's own
    // directory that holds both, which only the test's user may write.
    std::filesystem::path ToolPlace() const;
#endif

private:
    std::filesystem::path path_;
};

// All of a file's bytes; none when it cannot be read.
std::string FileBytes(const std::filesystem::path& path);

// Runs the tool with `arguments` in `dir`, its standard output and error
// going to files. A run that takes longer than half a minute is ended.
ToolRun RunTool(const TempDir& dir, const std::vector<std::string>& arguments);

// Runs the tool with its standard output on a pipe, read while it runs.
ToolRun RunToolIntoPipe(const TempDir& dir, const std::vector<std::string>& arguments);

// `count` CR LF lines of `word`, " line " and the line's number.
std::string NumberedLines(std::string_view word, int count);
// `text` with its ASCII letters made capital, or small: what the tool makes
// of text without Cyrillic letters.
std::string ToUpper(std::string text);
std::string ToLower(std::string text);

// What a successful run with -stat prints before its timing line: an empty
// line and the summary, in code page 1251.
std::string EmptyLineAndSummary(std::string_view outputName, long long lines, long long size);

// The last thing a successful run prints, with no line end: "0.012 seconds.".
bool EndsWithTimingLine(std::string_view out);
// The output with its timing line cut off.
std::string_view WithoutTimingLine(std::string_view out);

#ifdef _WIN32

// Whether the tests run under Wine rather than on Windows itself.
bool RunsUnderWine();

// The built tool's path as Windows names it: under Wine, the build's host
// path on one of Wine's drives.
std::filesystem::path ToolPath();

// RunTool with arguments in UTF-16 as they are, which may hold what UTF-8
// cannot (a lone surrogate).
ToolRun RunToolWithUtf16Arguments(const TempDir& dir, const std::vector<std::wstring>& arguments);

// The exit status of a run that RunToolAndTerminate ended.
inline constexpr int kTerminatedStatus = 137;

// Starts the tool as RunTool does, with standard output and error going
// nowhere, ends it with TerminateProcess `after` the start (when it has not
// finished by then), and returns its exit status.
int RunToolAndTerminate(const TempDir& dir, const std::vector<std::string>& arguments,
                        std::chrono::microseconds after);

// Runs the tool through cmd.exe, as `cmd /s /c ""tool" commandLine"` in
// `dir`, so that the redirects of `commandLine` are cmd's own. Standard
// output and error that it does not redirect go to files, as RunTool's.
ToolRun RunToolThroughCmd(const TempDir& dir, const std::string& commandLine);

// RunTool with standard output appended to the file `outputName` in `dir`,
// opened with only `sharing` (FILE_SHARE_...), as cmd opens its >>
// redirect: without FILE_SHARE_DELETE.
ToolRun RunToolAppendingTo(const TempDir& dir, const std::vector<std::string>& arguments,
                           const std::string& outputName, unsigned long sharing);

// Starts one run of the tool for each list of arguments, all at once, with
// standard output and error going nowhere; returns their exit statuses.
std::vector<int> RunToolsAtOnce(const TempDir& dir, const std::vector<std::vector<std::string>>& runs);

// A run of windows_test_helper.cpp, another program that holds a file open
// or serves a named pipe while the tool runs. What it writes is read as it
// comes, so that it never waits for the test.
class TestHelper {
public:
    explicit TestHelper(const std::vector<std::wstring>& arguments);
    ~TestHelper();
    TestHelper(const TestHelper&) = delete;
    TestHelper& operator=(const TestHelper&) = delete;

    // Whether it said it is ready: holds the file, or serves the pipe.
    bool WaitUntilReady();
    // Ends its standard input, which tells it to let go, and returns what
    // it wrote after "ready" and its exit status once it has ended.
    ToolRun Finish();

private:
    struct Running;
    std::unique_ptr<Running> running_;
};

#else

// RunTool, with standard output going to `standardOutput` (an existing file
// or device) when one is named and `environment` ("NAME=value") added to the
// tool's environment. A run that takes longer than half a minute is ended by
// SIGALRM.
ToolRun RunTool(const TempDir& dir, const std::vector<std::string>& arguments,
                const std::filesystem::path& standardOutput, const std::vector<std::string>& environment = {});

// Starts the tool as RunTool does, with standard output and error on
// /dev/null, sends it `signal` `after` the start, and returns its exit status.
int RunToolAndSignal(const TempDir& dir, const std::vector<std::string>& arguments, int signal,
                     std::chrono::microseconds after, const std::vector<std::string>& environment = {});

// Runs the tool with its standard output on a pipe in non-blocking mode
// that is read only once the tool has filled it (a failure of the test when
// it does not, within ten seconds).
ToolRun RunToolIntoSlowPipe(const TempDir& dir, const std::vector<std::string>& arguments);

// Whether the tool runs under an emulator (a cross build's tests).
bool ToolRunsUnderEmulator();

// Starts the tool as RunTool does, with standard output and error on
// /dev/null, sends it `signal` once `ready` says so (asked
// every millisecond, for ten seconds at most), and returns its exit status.
// In a ThreadSanitizer build, a tool still running a second after the
// signal is given `endWait`, when there is one: what ends the system call
// it waits in (see tool_runner_posix.cpp).
int RunToolAndSignalWhen(const TempDir& dir, const std::vector<std::string>& arguments, int signal,
                         const std::function<bool()>& ready, const std::vector<std::string>& environment = {},
                         const std::function<void()>& endWait = {});

// Runs a bash `script` in `dir` with the tool's path in $TOVRUN; returns the
// script's exit status. $TOVRUN is a copy of the tool that any user may
// run, since the build may sit in a directory that only its owner may enter.
int RunScript(const TempDir& dir, const std::string& script);

// Puts the fault-injection library (tests/fault_injection) into `dir` and
// returns the environment that preloads it into the tool; the library's own
// settings (TOVRUN_FAULT...) come on top.
std::vector<std::string> PreloadFaultInjection(const TempDir& dir);

// A prefix for a RunScript command that runs it as a user who does not pass
// every permission check, as root does: as nobody when the tests run as root.
std::string AsUnprivilegedUser();
// A prefix for a RunScript command that runs it as the user and group `id`
// (a number that need not name anyone), with no other groups.
std::string AsUser(unsigned id);

// Runs the tool on a pseudo-terminal whose user has the locale environment
// `lang` (LANG set, LC_ALL and LC_CTYPE unset); returns what the terminal got.
ToolRun RunToolOnTerminal(const TempDir& dir, const std::vector<std::string>& arguments, const std::string& lang);
// The same with the terminal in non-blocking mode, read only once the tool
// has filled it (a failure of the test when it does not, within ten
// seconds): the tool's writes find it full again and again.
ToolRun RunToolOnSlowTerminal(const TempDir& dir, const std::vector<std::string>& arguments, const std::string& lang);

#endif
