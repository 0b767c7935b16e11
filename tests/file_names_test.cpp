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

}  // namespace
