// The tool runner on POSIX systems: fork and exec, signals, pseudo-terminals.
#include "tool_runner.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The command that starts the built tool: its path, or for a cross build
// the emulator that runs it (TOOL_LAUNCHER, words split at blanks) and then
// the path.
std::vector<std::string> ToolCommand() {
    std::vector<std::string> command;
    std::istringstream launcher(TOOL_LAUNCHER);
    for (std::string word; launcher >> word;) command.push_back(word);
    command.emplace_back(TOVRUN_BINARY);
    return command;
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

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tovrun-test-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    fs::remove_all(ToolPlace(), ignored);
}

fs::path TempDir::ToolPlace() const { return path_.string() + ".tool"; }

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
// closed its side).
std::string ReadUntilEnd(int fd) {
    std::string got;
    char buffer[4096];
    for (;;) {
        const ssize_t size = read(fd, buffer, sizeof buffer);
        if (size > 0) {
            got.append(buffer, static_cast<std::size_t>(size));
        } else if (size >= 0 || errno != EINTR) {
            return got;
        }
    }
}

fs::path BesideDir(const TempDir& dir, std::string_view suffix) {
    return dir.path().parent_path() / (dir.path().filename().string() + std::string(suffix));
}

}  // namespace

ToolRun RunTool(const TempDir& dir, const std::vector<std::string>& arguments) { return RunTool(dir, arguments, {}); }

ToolRun RunTool(const TempDir& dir, const std::vector<std::string>& arguments, const fs::path& standardOutput,
                const std::vector<std::string>& environment) {
    const fs::path outPath = standardOutput.empty() ? BesideDir(dir, ".out") : standardOutput;
    const fs::path errPath = BesideDir(dir, ".err");
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (standardOutput.empty() ? O_TRUNC : 0), 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(out, 0);
    EXPECT_GE(err, 0);
    const pid_t child = StartTool(dir, arguments, out, err, environment);
    close(out);
    close(err);

    ToolRun run;
    run.exitStatus = ExitStatusOf(child);
    run.err = FileBytes(errPath);
    if (standardOutput.empty()) {
        run.out = FileBytes(outPath);
        fs::remove(outPath);
    }
    fs::remove(errPath);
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

// Runs the tool with its standard output on a pipe, read after `wait`;
// with `nonBlocking` the pipe is in non-blocking mode, as a shell may hand
// it on, so that the tool's writes fail with EAGAIN while it is full.
ToolRun RunToolIntoPipeReadAfter(const TempDir& dir, const std::vector<std::string>& arguments, bool nonBlocking,
                                 std::chrono::milliseconds wait) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    if (nonBlocking) {
        EXPECT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    }
    const int err = open(BesideDir(dir, ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t child = StartTool(dir, arguments, ends[1], err, {});
    close(ends[1]);
    close(err);

    std::this_thread::sleep_for(wait);
    ToolRun run;
    run.out = ReadUntilEnd(ends[0]);
    close(ends[0]);
    run.exitStatus = ExitStatusOf(child);
    run.err = FileBytes(BesideDir(dir, ".err"));
    fs::remove(BesideDir(dir, ".err"));
    return run;
}

}  // namespace

ToolRun RunToolIntoPipe(const TempDir& dir, const std::vector<std::string>& arguments) {
    return RunToolIntoPipeReadAfter(dir, arguments, false, std::chrono::milliseconds(0));
}

ToolRun RunToolIntoSlowPipe(const TempDir& dir, const std::vector<std::string>& arguments) {
    // The tool fills the pipe before anything is taken out of it.
    return RunToolIntoPipeReadAfter(dir, arguments, true, std::chrono::milliseconds(200));
}

bool ToolRunsUnderEmulator() { return ToolCommand().size() > 1; }

int RunToolAndSignalWhen(const TempDir& dir, const std::vector<std::string>& arguments, int signal,
                         const std::function<bool()>& ready, const std::vector<std::string>& environment) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    EXPECT_GE(null, 0);
    const pid_t child = StartTool(dir, arguments, null, null, environment);
    close(null);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, signal);
    return ExitStatusOf(child);
}

namespace {

// Copies the tool to where any user may run it; under an emulator, with a
// script that starts it there.
std::string ToolAnyoneMayRun(const TempDir& dir) {
    const fs::path place = dir.ToolPlace();
    const fs::path tool = place / "tovrun";
    if (fs::exists(tool)) return ToolRunsUnderEmulator() ? (place / "tovrun-emulated").string() : tool.string();
    fs::create_directory(place);
    fs::permissions(place, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(TOVRUN_BINARY, tool);
    if (!ToolRunsUnderEmulator()) return tool.string();
    const fs::path script = place / "tovrun-emulated";
    std::ofstream(script) << "#!/bin/sh\nexec " << TOOL_LAUNCHER << " \"" << tool.string() << "\" \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    return script.string();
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
    // LD_PRELOAD splits its value at blanks, and the build may sit in a path with them.
    const fs::path library = dir.path() / "inject_faults.so";
    if (!fs::exists(library)) fs::copy_file(FAULT_INJECTION_LIBRARY, library);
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
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(200));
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
