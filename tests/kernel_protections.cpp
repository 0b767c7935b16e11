#include "kernel_protections.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::array<const char*, 3> kPaths = {"/proc/sys/fs/protected_symlinks", "/proc/sys/fs/protected_fifos",
                                               "/proc/sys/fs/protected_regular"};

// What the setting's file holds, "1\n" say; empty when it cannot be read.
std::string ReadSetting(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[32];
    ssize_t size;
    while ((size = read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    close(fd);
    return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
}

// Only system calls: the guard, a child of a process that may have had
// threads, calls it.
bool WriteSetting(const char* path, std::string_view value) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t size;
    while ((size = write(fd, value.data(), value.size())) < 0 && errno == EINTR) {
    }
    return close(fd) == 0 && size == static_cast<ssize_t>(value.size());
}

// Closes every descriptor but `kept`.
void CloseAllBut(std::array<int, 3> kept) {
    std::sort(kept.begin(), kept.end());
    unsigned from = 0;
    for (const int fd : kept) {
        if (static_cast<unsigned>(fd) > from) close_range(from, static_cast<unsigned>(fd) - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    close_range(from, ~0U, 0);
}

// The guard: waits until the test closes its end of `commands` (at its end,
// or the kernel at its death), puts back the `saved` settings, and ends,
// which lets go of `lock` and ends `done` for the test.
[[noreturn]] void Guard(int commands, int done, int lock, const std::array<std::string, 3>& saved) {
    // The test's standard output and error and whatever else it held are not
    // the guard's to keep open; what close_range cannot close (on a kernel
    // without it) only stays open until the guard ends.
    CloseAllBut({commands, done, lock});
    // The signals by which a terminal or a test driver ends the test's group.
    for (const int ending : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) signal(ending, SIG_IGN);
    char byte;
    for (;;) {
        const ssize_t size = read(commands, &byte, 1);
        if (size == 0 || (size < 0 && errno != EINTR)) break;
    }
    for (std::size_t i = 0; i < kPaths.size(); ++i) WriteSetting(kPaths[i], saved[i]);
    _exit(0);
}

// Starts the guard of the `saved` settings, handing it `lock`. It is in a
// session of its own, and its parent is not the test: neither a signal to
// the test's process group nor a kill of the test's process tree (ctest's
// timeout kills the children it finds, too) reaches it. Returns the test's
// ends of the two pipes to the guard, or -1s.
std::array<int, 2> StartGuard(int lock, const std::array<std::string, 3>& saved) {
    int toGuard[2];
    int fromGuard[2];
    if (pipe2(toGuard, O_CLOEXEC) != 0) return {-1, -1};
    if (pipe2(fromGuard, O_CLOEXEC) != 0) {
        close(toGuard[0]);
        close(toGuard[1]);
        return {-1, -1};
    }
    const pid_t middle = fork();
    if (middle == 0) {
        if (setsid() < 0) _exit(1);
        const pid_t guard = fork();
        if (guard == 0) Guard(toGuard[0], fromGuard[1], lock, saved);
        _exit(guard < 0 ? 1 : 0);
    }
    close(toGuard[0]);
    close(fromGuard[1]);
    int status = 0;
    while (middle > 0 && waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (middle < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // A guard that may have started ends at once, putting back what nothing changed.
        close(toGuard[1]);
        close(fromGuard[0]);
        return {-1, -1};
    }
    return {toGuard[1], fromGuard[0]};
}

}  // namespace

KernelProtections::KernelProtections() {
    const int lock = open(kPaths[2], O_RDONLY | O_CLOEXEC);
    if (lock < 0) return;
    int locked;
    while ((locked = flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
    }
    std::array<std::string, 3> saved;
    Values current{};
    for (std::size_t i = 0; i < kPaths.size(); ++i) {
        saved[i] = ReadSetting(kPaths[i]);
        current[i] = std::atoi(saved[i].c_str());
    }
    // Writing the values they have shows whether they can be set at all.
    const bool settable = std::none_of(saved.begin(), saved.end(), [](const std::string& s) { return s.empty(); });
    if (locked == 0 && settable && Set(current)) {
        const std::array<int, 2> ends = StartGuard(lock, saved);
        toGuard_ = ends[0];
        fromGuard_ = ends[1];
    }
    // The guard holds the lock from here on, until it has put the settings back.
    close(lock);
}

KernelProtections::~KernelProtections() {
    if (!usable()) return;
    close(toGuard_);
    char byte;
    while (read(fromGuard_, &byte, 1) < 0 && errno == EINTR) {
    }
    close(fromGuard_);
}

bool KernelProtections::Set(const Values& values) {
    for (std::size_t i = 0; i < kPaths.size(); ++i) {
        const std::string value = std::to_string(values[i]) + "\n";
        if (!WriteSetting(kPaths[i], value) || ReadSetting(kPaths[i]) != value) return false;
    }
    return true;
}

KernelProtections::Values KernelProtections::Current() {
    Values values{};
    for (std::size_t i = 0; i < kPaths.size(); ++i) {
        const std::string text = ReadSetting(kPaths[i]);
        values[i] = text.empty() ? -1 : std::atoi(text.c_str());
    }
    return values;
}
