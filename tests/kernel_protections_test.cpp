#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "kernel_protections.h"

namespace {

// The child: sets other values than it finds, reports both on `report` in
// one line ("-" if it cannot set them), and waits to be killed.
[[noreturn]] void SetAndWait(int report) {
    KernelProtections protections;
    const KernelProtections::Values found = KernelProtections::Current();
    KernelProtections::Values set{};
    for (std::size_t i = 0; i < set.size(); ++i) set[i] = found[i] == 0 ? 1 : 0;
    char line[64] = "-\n";
    if (protections.usable() && protections.Set(set)) {
        std::snprintf(line, sizeof line, "%d %d %d %d %d %d\n", found[0], found[1], found[2], set[0], set[1], set[2]);
    }
    const std::string text = line;
    if (write(report, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(1);
    for (;;) pause();
}

// Kills `process` and, first, those it started and theirs, found in /proc
// by their parent: as ctest kills a test at its timeout.
void KillTree(pid_t process) {
    kill(process, SIGSTOP);  // so that it starts no more
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc")) {
        std::string stat;
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        // After the name in parentheses: the state and the parent.
        const std::size_t nameEnd = stat.rfind(')');
        char state = 0;
        int parent = 0;
        if (nameEnd != std::string::npos && std::sscanf(stat.c_str() + nameEnd + 1, " %c %d", &state, &parent) == 2 &&
            parent == process) {
            KillTree(std::stoi(entry.path().filename().string()));
        }
    }
    kill(process, SIGKILL);
}

// A test that has set the settings and is then killed, as ctest's timeout
// kills one (SIGKILL, to it and to the processes it started), leaves them as
// they were: the next one to take them finds them so.
TEST(KernelProtections, AreBackAsTheyWereAfterTheTestThatSetThemIsKilled) {
    if (geteuid() != 0) GTEST_SKIP() << "setting the kernel's protections needs root";
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A process group of its own, to be killed whole too, as a terminal's
        // Ctrl-C would.
        if (setpgid(0, 0) != 0) _exit(1);
        close(ends[0]);
        SetAndWait(ends[1]);
    }
    close(ends[1]);
    // One write of a short line: one read has it all.
    std::string got(64, '\0');
    ssize_t size;
    while ((size = read(ends[0], got.data(), got.size())) < 0 && errno == EINTR) {
    }
    got.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    close(ends[0]);
    KernelProtections::Values found{};
    KernelProtections::Values set{};
    const bool reported = std::sscanf(got.c_str(), "%d %d %d %d %d %d", &found[0], &found[1], &found[2], &set[0],
                                      &set[1], &set[2]) == 6;
    // The child holds them, set, until it is killed.
    const KernelProtections::Values whileSet = KernelProtections::Current();
    KillTree(child);
    kill(-child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    if (got == "-\n") GTEST_SKIP() << "the kernel's protections (/proc/sys/fs/protected_*) cannot be set here";
    ASSERT_TRUE(reported) << got;
    EXPECT_EQ(whileSet, set);

    // Taken once the guard of the killed child has put them back and ended.
    const KernelProtections next;
    EXPECT_EQ(KernelProtections::Current(), found);
}

}  // namespace
