#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "tool_runner.h"

namespace {

// Names in any script, some with letters that code page 1251 lacks, reach
// the files as typed, and the default output's name is made from them.
TEST(FileNames, TakesNamesInAnyScript) {
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        std::string output;
    } cases[] = {
        {{"документ.txt", "-H"}, "документ.txt", "out_документ.txt"},
        {{"文档.txt", "-H"}, "文档.txt", "out_文档.txt"},
        {{"naïve ✓.txt", "-H"}, "naïve ✓.txt", "out_naïve ✓.txt"},
        {{"письмо.txt", "ПИСЬМО ✓.txt", "-H"}, "письмо.txt", "ПИСЬМО ✓.txt"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.Write(c.input, cp1251<"Привет, Ёжик!\r\n">);
        const ToolRun run = RunTool(dir, c.arguments);
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(WithoutTimingLine(run.out), "\n");
        EXPECT_EQ(dir.Read(c.output), cp1251<"ПРИВЕТ, ЁЖИК!\r\n">);
        std::vector<std::string> expected = {c.input, c.output};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.List(), expected);
    }
}

#ifdef _WIN32
// A Windows argument may hold a lone surrogate, which UTF-8 cannot. Made
// U+FFFD it would name another file, which could exist: it is refused as
// an empty argument is, and no file is touched.
TEST(FileNames, RefusesANameThatUtf8CannotHold) {
    TempDir dir;
    const std::string planted = "x\xEF\xBF\xBD.txt";  // x, U+FFFD, .txt
    dir.Write(planted, "someone else's file\r\n");
    const ToolRun empty = RunTool(dir, {"", "-H"});
    const ToolRun run = RunToolWithUtf16Arguments(dir, {L"x\xD800.txt", L"-H"});
    EXPECT_EQ(empty.exitStatus, 9);
    EXPECT_EQ(empty.out, cp1251<"Неверный формат входного файла!\n">);
    EXPECT_EQ(run.exitStatus, empty.exitStatus);
    EXPECT_EQ(run.out, empty.out);
    EXPECT_EQ(dir.List(), std::vector<std::string>{planted});
    EXPECT_EQ(dir.Read(planted), "someone else's file\r\n");
}

// Into a file or a pipe a name goes in code page 1251 with '?' for each
// character that the code page lacks, never a look-alike: best fit would
// show "überłé∞ŝ" as "uberle8s".
TEST(FileNames, ShowsWhatCodePage1251LacksAsQuestionMarks) {
    TempDir dir;
    dir.Write("a.txt", "abc\n");
    const ToolRun run = RunTool(dir, {"a.txt", "überłé∞ŝ.txt", "-H", "-stat"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutTimingLine(run.out), EmptyLineAndSummary("?ber????.txt", 1, 5));
}
#endif

}  // namespace
