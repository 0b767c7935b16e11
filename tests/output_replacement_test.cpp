#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "tool_runner.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOldOutput = "the old output\r\n";

std::string Lines(std::string_view word, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(word) + " line " + std::to_string(i) + "\r\n";
    return text;
}

std::string ToUpper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string ToLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool HasTemporaryFile(const TempDir& dir) {
    const std::vector<std::string> names = dir.List();
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.starts_with(".tovrun-"); });
}

// What SIGKILL may leave where the file system cannot make files with no name.
void RemoveTemporaryFiles(const TempDir& dir) {
    for (const std::string& name : dir.List()) {
        if (name.starts_with(".tovrun-")) fs::remove(dir.path() / name);
    }
}

// Stopped at any moment, a run leaves the old output or the complete new one,
// and SIGTERM leaves no temporary file, whether or not the file system can
// make files with no name (without it, a named temporary file is used).
TEST(OutputReplacement, AStoppedRunLeavesTheOldOutputOrTheWholeNewOne) {
    TempDir dir;
    const std::string input = Lines("Some", 400'000);  // several megabytes
    const std::string converted = ToUpper(input);
    dir.Write("in.txt", input);
    const std::vector<std::string> arguments = {"in.txt", "out.txt", "-H"};

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunTool(dir, arguments).exitStatus, 0);
    const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    int stoppedBeforeTheEnd = 0;
    for (const bool withTmpfile : {true, false}) {
        std::vector<std::string> environment;
        if (!withTmpfile) {
            environment = PreloadFaultInjection(dir);
            environment.push_back("TOVRUN_NO_TMPFILE=1");
        }
        for (const int signal : {SIGKILL, SIGTERM}) {
            constexpr int kMoments = 12;
            for (int moment = 0; moment <= kMoments; ++moment) {
                dir.Write("out.txt", kOldOutput);
                const auto after = runTime * moment / kMoments;
                const int status = RunToolAndSignal(dir, arguments, signal, after, environment);
                SCOPED_TRACE(testing::Message() << "signal " << signal << " after " << after.count() << " us, "
                                                << (withTmpfile ? "with" : "without") << " O_TMPFILE");
                const std::string output = dir.Read("out.txt");
                EXPECT_TRUE(output == kOldOutput || output == converted) << output.size() << " bytes";
                EXPECT_TRUE(status == 0 || status == 128 + signal) << status;
                if (signal == SIGTERM) {
                    EXPECT_FALSE(HasTemporaryFile(dir));
                }
                RemoveTemporaryFiles(dir);
                if (status != 0 && output == kOldOutput) ++stoppedBeforeTheEnd;
            }
        }
    }
    // The moments must reach into the conversion, or nothing was shown.
    EXPECT_GT(stoppedBeforeTheEnd, 4);
}

// Each run reads a file that the other replaces: both must see a whole file.
TEST(OutputReplacement, TwoRunsInOppositeDirectionsBothFinish) {
    const std::string a = Lines("Alpha", 50'000);
    const std::string b = Lines("Bravo", 50'000);
    for (int round = 0; round < 10; ++round) {
        TempDir dir;
        dir.Write("a.txt", a);
        dir.Write("b.txt", b);
        const int status = RunScript(dir, R"("$TOVRUN" a.txt b.txt -H > /dev/null & first=$!
                                            "$TOVRUN" b.txt a.txt -L > /dev/null; second=$?
                                            wait $first && exit $second)");
        SCOPED_TRACE(round);
        EXPECT_EQ(status, 0);
        // Each run read either the other's input as it was, or its finished output.
        const std::string newA = dir.Read("a.txt");
        const std::string newB = dir.Read("b.txt");
        EXPECT_TRUE(newB == ToUpper(a) || newB == ToUpper(ToLower(b))) << newB.substr(0, 40);
        EXPECT_TRUE(newA == ToLower(b) || newA == ToLower(ToUpper(a))) << newA.substr(0, 40);
    }
}

TEST(OutputReplacement, KeepsALinkAndTheModeAndOwnerOfWhatItReplaces) {
    TempDir dir;
    dir.Write("a.txt", "text\n");
    dir.Write("target.txt", kOldOutput);
    fs::create_symlink("target.txt", dir.path() / "link.txt");
    fs::create_hard_link(dir.path() / "target.txt", dir.path() / "other-name.txt");
    ASSERT_EQ(chmod((dir.path() / "target.txt").c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((dir.path() / "target.txt").c_str(), 65534, 65534), 0);
    }

    const ToolRun run = RunTool(dir, {"a.txt", "link.txt", "-H"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
    EXPECT_EQ(fs::read_symlink(dir.path() / "link.txt"), "target.txt");
    EXPECT_EQ(dir.Read("target.txt"), "TEXT\r\n");
    // The new file is a new inode: another name of the old one keeps its text.
    EXPECT_EQ(dir.Read("other-name.txt"), kOldOutput);
    struct stat status {};
    ASSERT_EQ(stat((dir.path() / "target.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
    }
    EXPECT_FALSE(HasTemporaryFile(dir));
}

// The name is compared before the output is opened for writing, so an input
// the user may not write is still reported as the input.
TEST(OutputReplacement, ReportsAReadOnlyInputGivenAsTheOutputAsTheInput) {
    TempDir dir;
    dir.Write("a.txt", "text\n");
    fs::create_symlink("a.txt", dir.path() / "link.txt");
    ASSERT_EQ(chmod((dir.path() / "a.txt").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const int status = RunScript(dir, AsUnprivilegedUser() + R"("$TOVRUN" a.txt link.txt -H > shown)");
    EXPECT_EQ(status, 8);
    EXPECT_EQ(dir.Read("shown"), cp1251<"Имя выходного файла соответствует имени входного файла!\n">);
    EXPECT_EQ(dir.Read("a.txt"), "text\n");
}

// A directory where the user may not make files, with an output the user may
// write: the output is written in place, as the only way left.
TEST(OutputReplacement, WritesInPlaceWhereNoNewFileCanBeMade) {
    TempDir dir;
    dir.Write("a.txt", "text\n");
    dir.Write("out.txt", kOldOutput);
    ASSERT_EQ(chmod((dir.path() / "out.txt").c_str(), 0666), 0);
    struct stat before {};
    ASSERT_EQ(stat((dir.path() / "out.txt").c_str(), &before), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);

    const int status = RunScript(dir, AsUnprivilegedUser() + R"("$TOVRUN" a.txt out.txt -H > /dev/null)");
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dir.Read("out.txt"), "TEXT\r\n");
    struct stat after {};
    ASSERT_EQ(stat((dir.path() / "out.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

}  // namespace
