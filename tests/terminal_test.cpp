#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cmdline/cp1251_literal.h"
#include "cp1251_converter.h"
#include "tool_runner.h"

namespace {

TEST(Terminal, ShowsTextsInTheTerminalsCharacterSet) {
    if (!LibraryConvertsCp1251()) GTEST_SKIP() << kNoCp1251Converter;
    TempDir dir;
    const ToolRun utf8 = RunToolOnTerminal(dir, {"a.txt"}, "C.UTF-8");
    EXPECT_EQ(utf8.exitStatus, 5);
    EXPECT_EQ(utf8.out, "Не хватает параметров!\n");

    // What the terminal cannot show becomes '?'.
    const ToolRun ascii = RunToolOnTerminal(dir, {"a.txt"}, "C");
    EXPECT_EQ(ascii.exitStatus, 5);
    EXPECT_EQ(ascii.out, "?? ??????? ??????????" "!\n");  // split: "??!" is a trigraph
}

TEST(Terminal, ConvertsEchoedLinesButNotFileNames) {
    if (!LibraryConvertsCp1251()) GTEST_SKIP() << kNoCp1251Converter;
    TempDir dir;
    // 0x98 is the one byte that code page 1251 leaves empty.
    dir.Write("a.txt", std::string(cp1251<"ёлка и\t">) + "\x98\r\n");
    const std::string output = "\xE8.txt";  // "и.txt", named in code page 1251
    const ToolRun run = RunToolOnTerminal(dir, {"a.txt", output, "-H", "-verbose", "-stat"}, "C.UTF-8");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutTimingLine(run.out), "ЁЛКА И\t?\n"
                                          "\n"
                                          "    Выходной файл: \xE8.txt\n"
                                          " Обработано строк: 1\n"
                                          "     Размер файла: 10Б\n");
    EXPECT_TRUE(EndsWithTimingLine(run.out)) << run.out;
    EXPECT_EQ(dir.Read(output), std::string(cp1251<"ЁЛКА И\t">) + "\x98\r\n");
}

// Megabytes of echo on a terminal that takes them slowly: the writes wait
// for it, and the text comes out whole, every letter shown.
TEST(Terminal, ShowsEveryLetterWhenTheTerminalMakesTheWritesWait) {
    if (!LibraryConvertsCp1251()) GTEST_SKIP() << kNoCp1251Converter;
    constexpr int kLines = 60'000;
    std::string input;
    for (int i = 0; i < kLines; ++i) input += cp1251<"Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n">;
    std::string shown;
    for (int i = 0; i < kLines; ++i) shown += "СЪЕШЬ ЖЕ ЕЩЁ ЭТИХ МЯГКИХ ФРАНЦУЗСКИХ БУЛОК, ДА ВЫПЕЙ ЧАЮ.\n";
    TempDir dir;
    dir.Write("a.txt", input);
    const ToolRun run = RunToolOnSlowTerminal(dir, {"a.txt", "-H", "-verbose"}, "C.UTF-8");
    EXPECT_EQ(run.exitStatus, 0);
    // Megabytes: too long to print.
    EXPECT_TRUE(WithoutTimingLine(run.out) == shown + "\n")
        << std::count(run.out.begin(), run.out.end(), '?') << " letters shown as '?'";
    EXPECT_TRUE(EndsWithTimingLine(run.out));
}

}  // namespace
