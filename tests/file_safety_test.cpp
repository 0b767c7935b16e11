#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "same_bytes.h"
#include "tool_runner.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInput = "precious text\r\n";

TEST(FileSafety, ReportsAFullDiskAndNoSuccess) {
    TempDir dir;
    dir.Write("a.txt", kInput);
    fs::create_symlink("/dev/full", dir.path() / "full.txt");
    const ToolRun run = RunTool(dir, {"a.txt", "full.txt", "-H", "-stat", "-verbose"});
    EXPECT_EQ(run.exitStatus, 12);
    // The line that could not be written is not echoed, and no summary follows.
    EXPECT_EQ(run.out, cp1251<"Ошибка записи выходного файла!\n">);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.Read("a.txt"), kInput);
}

// The file is what the user asked for; losing the screen output must not cost it.
TEST(FileSafety, FinishesTheFileWhenStandardOutputFailsAndSaysSoInTheStatus) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "line of text\r\n";
    dir.Write("a.txt", text);
    const ToolRun run = RunTool(dir, {"a.txt", "-H", "-verbose", "-stat"}, "/dev/full");
    EXPECT_EQ(run.exitStatus, 12);
    EXPECT_EQ(run.err, "");
    std::string upper;
    for (int i = 0; i < 100'000; ++i) upper += "LINE OF TEXT\r\n";
    EXPECT_TRUE(SameBytes(dir.Read("out_a.txt"), upper));
}

// As when the echo is piped into head: the rest of it has nowhere to go,
// and the tool neither dies of SIGPIPE nor stops converting.
TEST(FileSafety, FinishesTheFileWhenTheReaderOfItsOutputGoesAway) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "line " + std::to_string(i) + "\r\n";
    dir.Write("a.txt", text);
    const int status = RunScript(dir, R"("$TOVRUN" a.txt -H -verbose | head -n 1 > first; exit "${PIPESTATUS[0]}")");
    EXPECT_EQ(status, 12);
    EXPECT_EQ(dir.Read("first"), "LINE 0\n");
    std::string upper;
    for (int i = 0; i < 100'000; ++i) upper += "LINE " + std::to_string(i) + "\r\n";
    EXPECT_TRUE(SameBytes(dir.Read("out_a.txt"), upper));
}

TEST(FileSafety, ReportsAnInputThatFailsToRead) {
    TempDir dir;
    // Reading a process's memory at address 0 fails with EIO.
    fs::create_symlink("/proc/self/mem", dir.path() / "mem.txt");
    const ToolRun run = RunTool(dir, {"mem.txt", "out.txt", "-H", "-stat"});
    EXPECT_EQ(run.exitStatus, 11);
    EXPECT_EQ(run.out, cp1251<"Ошибка чтения входного файла!\n">);
    EXPECT_EQ(run.err, "");
}

TEST(FileSafety, WritesIntoADeviceWithoutTryingToEmptyIt) {
    TempDir dir;
    dir.Write("a.txt", "abc\n");
    fs::create_symlink("/dev/null", dir.path() / "null.txt");
    const ToolRun run = RunTool(dir, {"a.txt", "null.txt", "-H", "-stat"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutTimingLine(run.out), EmptyLineAndSummary("null.txt", 1, 5));
    // A device is written in place, never replaced: run as root, a new file
    // put in its place would take the machine's /dev/null.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "null.txt"));
}

}  // namespace
