#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "same_bytes.h"
#include "tool_runner.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOldOutput = "the old output\r\n";

bool HasTemporaryFile(const TempDir& dir) {
    const std::vector<std::string> names = dir.List();
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.starts_with(".tovrun-"); });
}

// The start of a script that runs the tool in the background, its input a
// FIFO that has had one line, with the fault injection preloaded and no
// O_TMPFILE, so that its new file has a name; then waits until that file is
// made. `inSubshell` comes before the tool in its subshell, `afterTool`
// after it; `$tool` is its subshell's process.
std::string StartToolOnFifo(const TempDir& dir, std::string_view inSubshell, std::string_view afterTool) {
    std::string environment;
    for (const std::string& setting : PreloadFaultInjection(dir)) environment += "'" + setting + "' ";
    return R"(set -e
        mkfifo in.txt
        exec 3<> in.txt
        echo text >&3
        (exec 3>&-; )" + std::string(inSubshell) + "env " + environment +
           R"(TOVRUN_NO_TMPFILE=1 "$TOVRUN" in.txt out.txt -H > shown)" + std::string(afterTool) + R"() &
        tool=$!
        until ls -A | grep -q '^\.tovrun-'; do sleep 0.01; done
)";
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
    const std::string input = NumberedLines("Some", 400'000);  // several megabytes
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
                EXPECT_TRUE(SameBytesAsOneOf(output, {kOldOutput, converted}));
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
    const std::string a = NumberedLines("Alpha", 50'000);
    const std::string b = NumberedLines("Bravo", 50'000);
    // What each output may be: its input as it was, or as the other run left it.
    const std::string bFromA = ToUpper(a);
    const std::string bFromNewA = ToUpper(ToLower(b));
    const std::string aFromB = ToLower(b);
    const std::string aFromNewB = ToLower(ToUpper(a));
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
        EXPECT_TRUE(SameBytesAsOneOf(newB, {bFromA, bFromNewA}));
        EXPECT_TRUE(SameBytesAsOneOf(newA, {aFromB, aFromNewB}));
    }
}

TEST(OutputReplacement, KeepsALinkAndTheModeAndOwnerOfWhatItReplaces) {
    TempDir dir;
    dir.Write("a.txt", "text\n");
    dir.Write("target.txt", kOldOutput);
    fs::create_symlink("target.txt", dir.path() / "link.txt");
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
    struct stat status {};
    ASSERT_EQ(stat((dir.path() / "target.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
    }
    EXPECT_FALSE(HasTemporaryFile(dir));
}

// A file with other names is written in place, as a redirect writes it:
// every name shows the new text, whichever of them is the output, an empty
// one too.
TEST(OutputReplacement, WritesAFileWithOtherHardLinksInPlace) {
    const struct {
        std::string_view input;
        std::string_view converted;
    } texts[] = {{"text\n", "TEXT\r\n"}, {"", ""}};
    for (const auto& text : texts) {
        for (const char* output : {"one.txt", "two.txt"}) {
            SCOPED_TRACE(testing::Message() << output << ", input '" << text.input << "'");
            TempDir dir;
            dir.Write("a.txt", text.input);
            dir.Write("one.txt", kOldOutput);
            fs::create_hard_link(dir.path() / "one.txt", dir.path() / "two.txt");
            struct stat before {};
            ASSERT_EQ(stat((dir.path() / "one.txt").c_str(), &before), 0);

            const ToolRun run = RunTool(dir, {"a.txt", output, "-H"});
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.out.substr(0, 1), "\n");
            EXPECT_EQ(dir.Read("one.txt"), text.converted);
            EXPECT_EQ(dir.Read("two.txt"), text.converted);
            struct stat after {};
            ASSERT_EQ(stat((dir.path() / "two.txt").c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_nlink, 2u);
            EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "one.txt", "two.txt"}));
        }
    }
}

// A hard link made while the text is being made shows it too. The input is
// a FIFO, so that the link is made once the run has made its new file
// (named, with no O_TMPFILE) and before it has the text's end.
TEST(OutputReplacement, AHardLinkMadeDuringTheRunShowsTheNewTextToo) {
    TempDir dir;
    dir.Write("out.txt", kOldOutput);
    const int status = RunScript(dir, StartToolOnFifo(dir, "", "; echo $? > status") + R"(
        ln out.txt late.txt
        echo more >&3
        exec 3>&-
        wait)");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(dir.Read("status"), "0\n");
    EXPECT_EQ(dir.Read("out.txt"), "TEXT\r\nMORE\r\n");
    EXPECT_EQ(dir.Read("late.txt"), "TEXT\r\nMORE\r\n");
    EXPECT_FALSE(HasTemporaryFile(dir));
}

// Without O_TMPFILE the new file has a name until it is complete; whatever
// signal ends the run, that name goes with it. The input is a FIFO, so that
// the run is sure to be waiting for more text, its new file made, when the
// signal comes.
TEST(OutputReplacement, EverySignalThatEndsTheRunRemovesItsNewFile) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir.path() / "in.txt").c_str(), 0600), 0);
    // Read and write: the tool's open for reading does not wait for a writer,
    // and the FIFO stays open, with no end, while the test holds it.
    const int fifo = open((dir.path() / "in.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, "some text\n", 10), 10);
    std::vector<std::string> environment = PreloadFaultInjection(dir);
    environment.push_back("TOVRUN_NO_TMPFILE=1");

    std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGABRT, SIGUSR1,  SIGUSR2, SIGALRM,
                                SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR,  SIGRTMIN};
    // qemu-user keeps the last real-time signal for itself: its guest never gets it.
    if (!ToolRunsUnderEmulator()) signals.push_back(SIGRTMAX);
    for (const int signal : signals) {
        SCOPED_TRACE(strsignal(signal));
        dir.Write("out.txt", kOldOutput);
        // Where ThreadSanitizer holds the signal, more text ends the tool's wait for it.
        const auto moreText = [&] { ASSERT_EQ(write(fifo, "some text\n", 10), 10); };
        const int status = RunToolAndSignalWhen(
            dir, {"in.txt", "out.txt", "-H"}, signal, [&] { return HasTemporaryFile(dir); }, environment, moreText);
        EXPECT_EQ(status, 128 + signal);
        EXPECT_FALSE(HasTemporaryFile(dir));
        EXPECT_EQ(dir.Read("out.txt"), kOldOutput);
        // What the run had read of the FIFO is gone with it: more for the next.
        ASSERT_EQ(write(fifo, "some text\n", 10), 10);
    }
    close(fifo);
}

// Signals the run was started with ignored stay ignored once its new file
// has a name to remove: they neither remove it nor end the run, which
// replaces the output as if they had not come.
TEST(OutputReplacement, SignalsIgnoredAtTheStartStayIgnored) {
    TempDir dir;
    dir.Write("out.txt", kOldOutput);
    const int status = RunScript(dir, StartToolOnFifo(dir, "trap '' HUP TERM USR1; exec ", "") + R"(
        kill -HUP $tool; kill -TERM $tool; kill -USR1 $tool
        echo more >&3
        exec 3>&-
        ended=0
        wait $tool || ended=$?
        echo $ended > status)");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(dir.Read("status"), "0\n");
    EXPECT_EQ(dir.Read("out.txt"), "TEXT\r\nMORE\r\n");
    EXPECT_FALSE(HasTemporaryFile(dir));
}

// Who may read and write the file is kept exactly: its ACL with its mask
// (which a copy of the permission bits alone would make the group's bits),
// and its extended attributes. An ACL the directory would give a new file
// is not added to one that had none.
TEST(OutputReplacement, KeepsTheAclAndAttributesOfWhatItReplaces) {
    TempDir dir;
    dir.Write("in.txt", "text\n");
    dir.Write("acl.txt", kOldOutput);
    dir.Write("plain.txt", kOldOutput);
    ASSERT_EQ(chmod((dir.path() / "acl.txt").c_str(), 0640), 0);
    ASSERT_EQ(chmod((dir.path() / "plain.txt").c_str(), 0600), 0);
    const int made = RunScript(dir, R"sh(exec > /dev/null 2>&1
        command -v setfacl && command -v getfacl && command -v setfattr && command -v getfattr || exit 99
        setfacl -m u:nobody:rw acl.txt && setfattr -n user.note -v kept acl.txt &&
            setfacl -d -m u:nobody:rwx . || exit 98
        getfacl -cp acl.txt > acl.before && getfacl -cp plain.txt > plain.before)sh");
    if (made == 99) GTEST_SKIP() << "setfacl, getfacl, setfattr and getfattr (Debian's acl and attr) are not installed";
    if (made == 98) GTEST_SKIP() << "the file system of " << dir.path() << " has no ACLs or user attributes";
    ASSERT_EQ(made, 0);

    for (const char* output : {"acl.txt", "plain.txt"}) {
        SCOPED_TRACE(output);
        struct stat before {};
        ASSERT_EQ(stat((dir.path() / output).c_str(), &before), 0);
        const ToolRun run = RunTool(dir, {"in.txt", output, "-H"});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(dir.Read(output), "TEXT\r\n");
        struct stat after {};
        ASSERT_EQ(stat((dir.path() / output).c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_EQ(RunScript(dir, "getfacl -cp acl.txt | cmp - acl.before && getfacl -cp plain.txt | cmp - plain.before"), 0);
    EXPECT_EQ(RunScript(dir, R"sh(test "$(getfattr --only-values -n user.note acl.txt)" = kept)sh"), 0);
}

}  // namespace
