#include <gtest/gtest.h>

#include <string>

#include "cmdline/cp1251_literal.h"
#include "tool_runner.h"

namespace {

// Into a file or a pipe, the texts are the code page 1251 bytes, whatever
// a terminal would show.
TEST(RedirectedOutput, LeavesBytesAloneWhenStandardOutputIsAFile) {
    TempDir dir;
    const ToolRun run = RunTool(dir, {"a.txt"});
    EXPECT_EQ(run.exitStatus, 5);
    EXPECT_EQ(run.out, "\xCD\xE5 \xF5\xE2\xE0\xF2\xE0\xE5\xF2 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xEE\xE2!\n");
}

TEST(RedirectedOutput, LeavesBytesAloneWhenStandardOutputIsAPipe) {
    TempDir dir;
    const ToolRun refused = RunToolIntoPipe(dir, {"a.txt"});
    EXPECT_EQ(refused.exitStatus, 5);
    EXPECT_EQ(refused.out, cp1251<"Не хватает параметров!\n">);
    EXPECT_EQ(refused.err, "");

    // 0x80 (Ђ) is a letter that code page 866, a Russian console's, lacks;
    // 0x98 is the one byte that code page 1251 leaves empty.
    dir.Write("a.txt", std::string(cp1251<"ёлка и ">) + "\x90\x98\r\n");
    const ToolRun run = RunToolIntoPipe(dir, {"a.txt", "-H", "-verbose", "-stat"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutTimingLine(run.out),
              std::string(cp1251<"ЁЛКА И ">) + "\x80\x98\n" + EmptyLineAndSummary("out_a.txt", 1, 11));
    EXPECT_TRUE(EndsWithTimingLine(run.out)) << run.out;
    EXPECT_EQ(run.err, "");
}

}  // namespace
