// The tool runner on POSIX systems: fork and exec, signals, pseudo-terminals.
#include "tool_runner.h"
#include "tool_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Asks `condition` every millisecond until it holds, for `limit` at most;
// whether it came to hold.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The command that starts the built tool: its path, or for a cross build
// the emulator's words that run it and then the path.
std::vector<std::string> ToolCommand() {
    std::vector<std::string> command(kToolLauncher.begin(), kToolLauncher.end());
    command.emplace_back(TOVRUN_BINARY);
    return command;
}

// `word` for a shell to take as it is, whatever it holds.
std::string ShellQuoted(std::string_view word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The tool's command, its environment and its arguments, as execvp wants
// them. Under an emulator (qemu-user) the settings are handed to the tool
// with -E, so that none of them, LD_PRELOAD least of all, applies to the
// emulator itself.
class ToolArgv {
public:
    ToolArgv(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
        : strings_(ToolCommand()) {
        if (ToolRunsUnderEmulator()) {
            for (const std::string& setting : environment) strings_.insert(strings_.end() - 1, {"-E", setting});
        } else {
            environment_ = environment;
        }
        strings_.insert(strings_.end(), arguments.begin(), arguments.end());
        for (std::string& string : strings_) pointers_.push_back(string.data());
        pointers_.push_back(nullptr);
    }
    // Made before fork: the child only sets the environment and calls execvp.
    [[noreturn]] void Exec() {
        for (std::string& setting : environment_) putenv(setting.data());
        execvp(pointers_[0], pointers_.data());
        _exit(127);
    }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
    std::vector<std::string> environment_;
};

int ExitStatusOf(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Long enough for any test's run, short enough that a hang is seen.
constexpr unsigned kRunSeconds = 30;

// A new directory made from `pattern`'s XXXXXX, or an exception: a TempDir
// is never left without one of its own.
std::string MadeDirectory(std::string pattern) {
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    return pattern;
}

}  // namespace

// The test's own directory, made here and removed with all in it: the
// working directory that path() names, and beside it the copies of the tool
// and the fault library and the files that take the tool's output. Other
// users may pass through it (mode 0711), as some tests' runs as other users
// must, but may neither list nor make names in it; the working directory,
// which tests open to them as they need, has a random name they cannot find.
TempDir::TempDir() {
    const std::string own = MadeDirectory((fs::temp_directory_path() / "tovrun-test-XXXXXX").string());
    if (chmod(own.c_str(), 0711) != 0) throw std::system_error(errno, std::generic_category(), "chmod " + own);
    path_ = MadeDirectory(own + "/work-XXXXXX");
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_.parent_path(), ignored);
}

fs::path TempDir::ToolPlace() const { return path_.parent_path() / "tool"; }

fs::path TempDir::At(const std::string& name) const { return path_ / name; }

namespace {

// Starts the tool in `dir` with standard output on `out` and standard error
// on `err`, with `environment` ("NAME=value") added to its environment.
pid_t StartTool(const TempDir& dir, const std::vector<std::string>& arguments, int out, int err,
                const std::vector<std::string>& environment) {
    ToolArgv argv(arguments, environment);
    const pid_t child = fork();
    if (child == 0) {
        alarm(kRunSeconds);
        // Some of the signals the tests send dump core by default; the core would land in `dir`.
        rlimit core{};
        if (getrlimit(RLIMIT_CORE, &core) != 0) _exit(126);
        core.rlim_cur = 0;
        if (setrlimit(RLIMIT_CORE, &core) != 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
            chdir(dir.path().c_str()) != 0) {
            _exit(126);
        }
        argv.Exec();
    }
    EXPECT_GE(child, 0);
    return child;
}

// What `fd` gives until its end (for a terminal, the EIO once the tool has
// closed its side), room for `expected` bytes taken at once.
std::string ReadUntilEnd(int fd, std::size_t expected = 0) {
    std::string got;
    got.reserve(expected);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t size = read(fd, buffer, sizeof buffer);
        if (size > 0) {
            got.append(buffer, static_cast<std::size_t>(size));
        } else if (size >= 0 || errno != EINTR) {
            return got;
        }
    }
}

// A file for one of the tool's streams, in the test's own directory beside
// the working directory: made new, never one that was there or a link, and
// unlinked at once, so that nothing of it is left however the test ends.
class StreamFile {
public:
    StreamFile(const TempDir& dir, const char* name) {
        const fs::path path = dir.path().parent_path() / name;
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        EXPECT_GE(fd_, 0) << path << ": " << std::strerror(errno);
        if (fd_ >= 0) {
            EXPECT_EQ(unlink(path.c_str()), 0) << path;
        }
    }
    ~StreamFile() {
        if (fd_ >= 0) close(fd_);
    }
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    int fd() const { return fd_; }
    std::string Bytes() const {
        EXPECT_EQ(lseek(fd_, 0, SEEK_SET), 0);
        struct stat written {};
        EXPECT_EQ(fstat(fd_, &written), 0);
        return ReadUntilEnd(fd_, static_cast<std::size_t>(written.st_size));
    }

private:
    int fd_ = -1;
};

}  // namespace

ToolRun RunTool(const TempDir& dir, const std::vector<std::string>& arguments) { return RunTool(dir, arguments, {}); }

ToolRun RunTool(const TempDir& dir, const std::vector<std::string>& arguments, const fs::path& standardOutput,
                const std::vector<std::string>& environment) {
    const StreamFile out(dir, "out");
    const StreamFile err(dir, "err");
    const int named = standardOutput.empty() ? -1 : open(standardOutput.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_TRUE(standardOutput.empty() || named >= 0) << standardOutput;
    const pid_t child = StartTool(dir, arguments, standardOutput.empty() ? out.fd() : named, err.fd(), environment);
    if (named >= 0) close(named);

    ToolRun run;
    run.exitStatus = ExitStatusOf(child);
    run.err = err.Bytes();
    if (standardOutput.empty()) run.out = out.Bytes();
    return run;
}

int RunToolAndSignal(const TempDir& dir, const std::vector<std::string>& arguments, int signal,
                     std::chrono::microseconds after, const std::vector<std::string>& environment) {
    const auto afterTheWait = [&] {
        std::this_thread::sleep_for(after);
        return true;
    };
    return RunToolAndSignalWhen(dir, arguments, signal, afterTheWait, environment);
}

namespace {

// Waits until `end`, the end of a pipe or terminal that the tool writes to,
// takes no more (for ten seconds at most): its writes then find it full,
// as nothing is read from it. Whether it came to that.
bool WaitUntilFull(int end) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        pollfd writable{end, POLLOUT, 0};
        const int ready = poll(&writable, 1, 0);
        if (ready == 0) return true;
        if ((ready < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits until a thread of the tool `child` waits in poll for its output
// to take more (for ten seconds at most); whether it came to that. A
// terminal does not tell the way a pipe does: the kernel moves what was
// written on to the terminal's reading side once the writer has gone to
// wait, and a new poll finds room again, though the writer is not woken
// until the reading side is read.
bool WaitUntilWaitingToWrite(pid_t child) {
    const fs::path threads = fs::path("/proc") / std::to_string(child) / "task";
    return WaitUntil(
        [&] {
            std::error_code ended;
            for (const fs::directory_entry& thread : fs::directory_iterator(threads, ended)) {
                if (FileBytes(thread.path() / "wchan").find("poll") != std::string::npos) return true;
            }
            return false;
        },
        std::chrono::seconds(10));
}

// Runs the tool with its standard output on a pipe; `slow`, the pipe is in
// non-blocking mode, as a shell may hand it on, and read only once the
// tool has filled it, so that its writes fail with EAGAIN while it is full.
ToolRun RunToolIntoPipeReadLater(const TempDir& dir, const std::vector<std::string>& arguments, bool slow) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    if (slow) {
        EXPECT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    }
    const StreamFile err(dir, "err");
    const pid_t child = StartTool(dir, arguments, ends[1], err.fd(), {});
    if (slow) {
        EXPECT_TRUE(WaitUntilFull(ends[1])) << "the tool never filled the pipe";
    }
    close(ends[1]);

    ToolRun run;
    run.out = ReadUntilEnd(ends[0]);
    close(ends[0]);
    run.exitStatus = ExitStatusOf(child);
    run.err = err.Bytes();
    return run;
}

}  // namespace

ToolRun RunToolIntoPipe(const TempDir& dir, const std::vector<std::string>& arguments) {
    return RunToolIntoPipeReadLater(dir, arguments, false);
}

ToolRun RunToolIntoSlowPipe(const TempDir& dir, const std::vector<std::string>& arguments) {
    return RunToolIntoPipeReadLater(dir, arguments, true);
}

bool ToolRunsUnderEmulator() { return !kToolLauncher.empty(); }

namespace {

// ThreadSanitizer's runtime takes an asynchronous signal in its own handler
// and holds it until the thread next leaves an intercepted call; only in a
// call it counts as blocking does it run the program's handler at once, and
// GCC 12's does not count read. A signal that comes between the tool's last
// intercepted call and read's system call is then held until read returns:
// for a tool that waits on an idle FIFO, for ever. Sending the signal again
// would not help: the kernel has delivered it, so SA_RESETHAND has put back
// the default action, which would end the tool without its handler. Only
// in such a build does the runner end that wait; in any other, a lost
// signal still leaves the tool to the alarm, whose status fails the test
// (for every signal but SIGALRM itself).
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizerHoldsSignals = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizerHoldsSignals = true;
#else
constexpr bool kThreadSanitizerHoldsSignals = false;
#endif
#else
constexpr bool kThreadSanitizerHoldsSignals = false;
#endif

// Whether `child` ends within `time`; it is left to be waited for.
bool EndsWithin(pid_t child, std::chrono::milliseconds time) {
    return WaitUntil(
        [child] {
            siginfo_t ended{};
            return waitid(P_PID, child, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == child;
        },
        time);
}

}  // namespace

int RunToolAndSignalWhen(const TempDir& dir, const std::vector<std::string>& arguments, int signal,
                         const std::function<bool()>& ready, const std::vector<std::string>& environment,
                         const std::function<void()>& endWait) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    EXPECT_GE(null, 0);
    const pid_t child = StartTool(dir, arguments, null, null, environment);
    close(null);
    WaitUntil(ready, std::chrono::seconds(10));
    kill(child, signal);
    if (kThreadSanitizerHoldsSignals && endWait && !EndsWithin(child, std::chrono::seconds(1))) endWait();
    return ExitStatusOf(child);
}

namespace {

// Makes the file `path` with `bytes` and `mode`: a new file, never one that
// was there or a link.
void WriteNewFile(const fs::path& path, std::string_view bytes, mode_t mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    bool written = fchmod(fd, mode) == 0;  // whatever the umask took away
    while (written && !bytes.empty()) {
        const ssize_t size = write(fd, bytes.data(), bytes.size());
        if (size < 0 && errno == EINTR) continue;
        written = size > 0;
        if (written) bytes.remove_prefix(static_cast<std::size_t>(size));
    }
    EXPECT_TRUE(written) << path << ": " << std::strerror(errno);
    EXPECT_EQ(close(fd), 0) << path;
}

// Copies the tool to where any user may run it; under an emulator, with a
// script that starts it there.
std::string ToolAnyoneMayRun(const TempDir& dir) {
    const fs::path place = dir.ToolPlace();
    const fs::path tool = place / "tovrun";
    const fs::path script = place / "tovrun-emulated";
    const fs::path command = ToolRunsUnderEmulator() ? script : tool;
    // Made by an earlier script of this test: only its user can make names here.
    if (fs::exists(fs::symlink_status(command))) return command.string();
    EXPECT_EQ(mkdir(place.c_str(), 0755), 0) << place << ": " << std::strerror(errno);
    EXPECT_EQ(chmod(place.c_str(), 0755), 0) << place;
    WriteNewFile(tool, FileBytes(TOVRUN_BINARY), 0755);
    if (ToolRunsUnderEmulator()) {
        std::string command = "exec";
        for (const std::string_view word : kToolLauncher) command += " " + ShellQuoted(word);
        WriteNewFile(script, "#!/bin/sh\n" + command + " " + ShellQuoted(tool.string()) + " \"$@\"\n", 0755);
    }
    return command.string();
}

}  // namespace

int RunScript(const TempDir& dir, const std::string& script) {
    const std::string tool = ToolAnyoneMayRun(dir);
    const pid_t child = fork();
    if (child == 0) {
        setenv("TOVRUN", tool.c_str(), 1);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        alarm(kRunSeconds);
        execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return ExitStatusOf(child);
}

std::vector<std::string> PreloadFaultInjection(const TempDir& dir) {
    // LD_PRELOAD splits its value at blanks, and the build may sit in a path
    // with them. The copy is beside the working directory, out of reach of
    // the users that a test lets write there; made the first time, as only
    // the test's own user can make names where it is.
    const fs::path library = dir.path().parent_path() / "inject_faults.so";
    if (!fs::exists(fs::symlink_status(library))) WriteNewFile(library, FileBytes(FAULT_INJECTION_LIBRARY), 0644);
    // The sanitizer runtime would refuse to start after the preloaded library.
    return {"LD_PRELOAD=" + library.string(), "ASAN_OPTIONS=verify_asan_link_order=0"};
}

std::string AsUnprivilegedUser() { return geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : ""; }

std::string AsUser(unsigned id) {
    return "setpriv --reuid=" + std::to_string(id) + " --regid=" + std::to_string(id) + " --clear-groups ";
}

namespace {

ToolRun RunToolOnPseudoTerminal(const TempDir& dir, const std::vector<std::string>& arguments, const std::string& lang,
                                bool slow) {
    ToolArgv argv(arguments, {});
    termios raw{};
    cfmakeraw(&raw);  // no "\n" to "\r\n" translation: the test sees the bytes written

    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, &raw, nullptr);
    if (child == 0) {
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        setenv("LANG", lang.c_str(), 1);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        if (slow && fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK) != 0) _exit(126);
        alarm(kRunSeconds);
        argv.Exec();
    }
    EXPECT_GE(child, 0);
    if (slow) {
        EXPECT_TRUE(WaitUntilWaitingToWrite(child)) << "the tool never waited for the terminal";
    }
    ToolRun run;
    run.out = ReadUntilEnd(terminal);
    close(terminal);
    run.exitStatus = ExitStatusOf(child);
    return run;
}

}  // namespace

ToolRun RunToolOnTerminal(const TempDir& dir, const std::vector<std::string>& arguments, const std::string& lang) {
    return RunToolOnPseudoTerminal(dir, arguments, lang, false);
}

ToolRun RunToolOnSlowTerminal(const TempDir& dir, const std::vector<std::string>& arguments, const std::string& lang) {
    return RunToolOnPseudoTerminal(dir, arguments, lang, true);
}
