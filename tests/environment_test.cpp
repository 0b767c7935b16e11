#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "same_bytes.h"
#include "tool_runner.h"

namespace {

constexpr std::string_view kOldOutput = "the old output\r\n";

std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

std::string UpperLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "LINE " + std::to_string(i) + "\r\n";
    return text;
}

// What -verbose shows of UpperLines.
std::string EchoedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "LINE " + std::to_string(i) + "\n";
    return text;
}

// Started without standard streams, the tool must not let its files take
// their numbers: with standard output closed, the input would become it.
TEST(Environment, ClosedStandardStreamsAreNotTakenByTheFiles) {
    for (const std::string closed : {">&-", "<&- >&- 2>&-"}) {
        TempDir dir;
        dir.Write("v.txt", Lines(20'000));
        const int status = RunScript(dir, R"("$TOVRUN" v.txt o.txt -H -verbose )" + closed);
        SCOPED_TRACE(closed);
        // The echo had nowhere to go, as with a reader that went away.
        EXPECT_EQ(status, 12);
        EXPECT_TRUE(SameBytes(dir.Read("o.txt"), UpperLines(20'000)));
        EXPECT_TRUE(SameBytes(dir.Read("v.txt"), Lines(20'000)));
    }
}

TEST(Environment, AFileSizeLimitIsAFailedWriteThatLeavesTheOldOutput) {
    TempDir dir;
    dir.Write("big.txt", Lines(20'000));
    dir.Write("o.txt", kOldOutput);
    const int status = RunScript(dir, R"(ulimit -f 10; "$TOVRUN" big.txt o.txt -H > shown)");
    EXPECT_EQ(status, 12);
    EXPECT_EQ(dir.Read("shown"), cp1251<"Ошибка записи выходного файла!\n">);
    EXPECT_EQ(dir.Read("o.txt"), kOldOutput);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.txt", "o.txt", "shown"}));
}

// Between the least memory the tool starts with and the most it needs,
// every limit gives a clean run or code 13 with no file touched.
TEST(Environment, TooLittleMemoryChangesNoFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer runtime reserves far more address space than any limit here";
#endif
    if (ToolRunsUnderEmulator()) GTEST_SKIP() << "the limit would count the emulator's own memory, far more than any here";
    TempDir dir;
    dir.Write("in.txt", Lines(50'000));
    const std::string converted = UpperLines(50'000);
    int refused = 0;
    for (int kilobytes = 4000; kilobytes <= 20'000; kilobytes += 250) {
        dir.Write("o.txt", kOldOutput);
        const int status = RunScript(dir, "ulimit -v " + std::to_string(kilobytes) +
                                              R"(; "$TOVRUN" in.txt o.txt -H -verbose > shown 2> errors)");
        SCOPED_TRACE(testing::Message() << kilobytes << " KiB, exit status " << status);
        // 127: too little even to load the C++ library, before the tool runs.
        if (status == 127) continue;
        const std::string output = dir.Read("o.txt");
        if (status == 13) {
            ++refused;
            EXPECT_EQ(dir.Read("shown"), "Unknow error!");
            EXPECT_EQ(output, kOldOutput);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(SameBytes(output, converted));
        }
        EXPECT_EQ(dir.Read("errors"), "");
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"errors", "in.txt", "o.txt", "shown"}));
    }
    EXPECT_GT(refused, 0) << "no limit fell between starting and having the memory";
}

// The echo appended to the file being read would feed it without end; into
// the output, it would be written over, or go with the old file.
TEST(Environment, RefusesAStandardOutputThatIsTheInputOrTheOutput) {
    TempDir dir;
    dir.Write("v.txt", Lines(100));
    EXPECT_EQ(RunScript(dir, R"("$TOVRUN" v.txt o.txt -H -verbose >> v.txt)"), 8);
    EXPECT_EQ(dir.Read("v.txt"), Lines(100));
    EXPECT_FALSE(dir.Has("o.txt"));

    dir.Write("o.txt", kOldOutput);
    EXPECT_EQ(RunScript(dir, R"("$TOVRUN" v.txt o.txt -H -stat >> o.txt)"), 8);
    EXPECT_EQ(RunScript(dir, R"(ln -s /dev/stdout so.txt && "$TOVRUN" v.txt so.txt -H -stat > o.txt)"), 8);
    EXPECT_EQ(dir.Read("o.txt"), "");  // the redirect emptied it, and nothing more
    EXPECT_EQ(dir.Read("v.txt"), Lines(100));
}

TEST(Environment, WaitsOnAStandardOutputInNonBlockingMode) {
    TempDir dir;
    dir.Write("v.txt", Lines(50'000));  // far more than a pipe holds
    const ToolRun run = RunToolIntoSlowPipe(dir, {"v.txt", "o.txt", "-H", "-verbose"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(SameBytes(WithoutTimingLine(run.out), EchoedLines(50'000) + "\n"));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(SameBytes(dir.Read("o.txt"), UpperLines(50'000)));
}

}  // namespace
