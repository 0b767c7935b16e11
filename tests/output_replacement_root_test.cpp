// What a replaced or overwritten output keeps, where the test acts as root or
// as another user: runs as nobody, small mounted file systems, chattr.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "diagnostic.h"
#include "tool_runner.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOldOutput = "the old output\r\n";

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

// Standard output that is an input the user may write but not read: the
// input cannot be opened, and is still known as standard output's file, so
// that no message goes into it.
TEST(OutputReplacement, ReportsAnUnreadableInputThatIsStandardOutputAsTheInput) {
    TempDir dir;
    dir.Write("a.txt", "text\n");
    ASSERT_EQ(chmod((dir.path() / "a.txt").c_str(), 0222), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const int status = RunScript(dir, AsUnprivilegedUser() + R"("$TOVRUN" a.txt out.txt -H >> a.txt)");
    ASSERT_EQ(chmod((dir.path() / "a.txt").c_str(), 0644), 0);
    EXPECT_EQ(status, 8);
    EXPECT_EQ(dir.Read("a.txt"), "text\n");
    EXPECT_FALSE(fs::exists(dir.path() / "out.txt"));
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

// A full file system is a failed write that leaves the old text whole:
// written in place, the room for the longest text the input can give is
// held before any old byte is overwritten; replaced, a new file that finds
// no room (here, no inode) is given up before anything is written.
TEST(OutputReplacement, AFullFileSystemLeavesTheOldTextWhole) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    std::string lf;
    for (int i = 0; i < 100'000; ++i) lf += "a\n";  // 200 KB that become 300 KB
    const struct {
        std::string_view what;
        std::string input;
        std::string_view mountOptions;
        std::string runAs;  // a user who may write the output but not make files beside it, or root
    } cases[] = {
        {"in place, CR LF text longer than the file system", NumberedLines("Text", 20'000), "size=256k", AsUnprivilegedUser()},
        {"in place, LF text that the line ends make longer than it", lf, "size=256k", AsUnprivilegedUser()},
        {"replaced, with no inode left for the new file", "text\n", "nr_inodes=2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        dir.Write("in.txt", c.input);
        const int status = RunScript(dir, "mkdir small && unshare -m bash -c 'mount -t tmpfs -o mode=755," +
                                              std::string(c.mountOptions) + R"( tmpfs small || exit 99
            printf "the old output\r\n" > small/out.txt && chmod 666 small/out.txt
            )" + c.runAs + R"("$TOVRUN" in.txt small/out.txt -H > shown; status=$?
            cp small/out.txt after.txt && ls -A small > left; exit $status')");
        if (status == 99) GTEST_SKIP() << "no tmpfs can be mounted here";
        EXPECT_EQ(status, 12);
        EXPECT_EQ(dir.Read("shown"), cp1251<"Ошибка записи выходного файла!\n">);
        EXPECT_EQ(dir.Read("after.txt"), kOldOutput);
        EXPECT_EQ(dir.Read("left"), "out.txt\n");
    }
}

// Append-only and immutable files and directories (chattr +a, +i) bind even
// root; the run finds them out before it writes any text, and leaves
// nothing behind.
TEST(OutputReplacement, FindsAnOutputOrDirectoryThatCannotChangeBeforeWriting) {
    if (geteuid() != 0) GTEST_SKIP() << "chattr +a and +i need root";
    const struct {
        std::string_view what;
        std::string_view flagged;  // "." for the directory
        std::string_view flag;
        bool outputExists;
        bool withTmpfile;
        int exitStatus;
    } cases[] = {
        {"append-only directory, an existing output", ".", "+a", true, true, 12},
        {"append-only directory, a new output", ".", "+a", false, true, 0},
        {"append-only directory, a new output with no O_TMPFILE", ".", "+a", false, false, 12},
        {"immutable directory, an existing output", ".", "+i", true, true, 12},
        {"immutable directory, a new output", ".", "+i", false, true, 12},
        {"immutable output", "out.txt", "+i", true, true, 1},
        {"append-only output", "out.txt", "+a", true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("in.txt", "text\n");
        if (c.outputExists) dir.Write("out.txt", kOldOutput);
        const std::vector<std::string> before = dir.List();
        const std::string flagged = (dir.path() / c.flagged).string();
        if (RunScript(dir, "chattr " + std::string(c.flag) + " '" + flagged + "' 2> /dev/null") != 0) {
            GTEST_SKIP() << "the file system of " << dir.path() << " has no chattr flags";
        }
        std::vector<std::string> environment;
        if (!c.withTmpfile) {
            environment = PreloadFaultInjection(dir);
            environment.push_back("TOVRUN_NO_TMPFILE=1");
        }
        const ToolRun run = RunTool(dir, {"in.txt", "out.txt", "-H"}, {}, environment);
        ASSERT_EQ(RunScript(dir, "chattr -ai '" + flagged + "'"), 0);

        EXPECT_EQ(run.exitStatus, c.exitStatus);
        std::vector<std::string> after = dir.List();
        if (c.exitStatus == 0) {
            EXPECT_EQ(dir.Read("out.txt"), "TEXT\r\n");
            std::erase(after, "out.txt");
        } else {
            EXPECT_EQ(run.out, DiagnosticOf(c.exitStatus));
            if (c.outputExists) {
                EXPECT_EQ(dir.Read("out.txt"), kOldOutput);
            }
        }
        EXPECT_EQ(after, before);
    }
}

}  // namespace
