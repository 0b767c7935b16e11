#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "cp1251_converter.h"
#include "same_bytes.h"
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

// A name's control characters would drive the terminal (retitle it, clear
// it, start a sequence with C1's CSI): there they are shown escaped, as ls
// shows them, whatever the locale; a file or a pipe gets the name as it is.
TEST(Terminal, ShowsTheControlCharactersOfANameEscaped) {
    if (!LibraryConvertsCp1251()) GTEST_SKIP() << kNoCp1251Converter;
    const struct {
        std::string_view what;
        std::string name;
        std::string shownInUtf8;
        std::string shownInAscii;
    } cases[] = {
        {"a title set with OSC", "t\x1B]0;owned\x07.txt", "t\\033]0;owned\\007.txt", "t\\033]0;owned\\007.txt"},
        {"the screen cleared", "c\x1B[2J.txt", "c\\033[2J.txt", "c\\033[2J.txt"},
        {"a line end and DEL", "n\nd\x7F.txt", "n\\012d\\177.txt", "n\\012d\\177.txt"},
        {"C1's CSI in UTF-8", "e\xC2\x9B" "1m.txt", "e\\302\\233" "1m.txt", "e\\302\\233" "1m.txt"},
        {"C1's CSI as one byte", "z\x9B" "2J.txt", "z\\233" "2J.txt", "z\\233" "2J.txt"},
        {"letters, in UTF-8 and not", "\xD1\x91\xE8.txt", "\xD1\x91\xE8.txt", "\xD1\x91\xE8.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("a.txt", "text\n");
        for (const auto& [lang, shown] : {std::pair{"C.UTF-8", c.shownInUtf8}, std::pair{"C", c.shownInAscii}}) {
            SCOPED_TRACE(lang);
            const ToolRun run = RunToolOnTerminal(dir, {"a.txt", c.name, "-H", "-stat"}, lang);
            EXPECT_EQ(run.exitStatus, 0);
            const std::string_view out = WithoutTimingLine(run.out);
            const std::size_t label = out.find(": ");
            ASSERT_NE(label, std::string_view::npos) << out;
            EXPECT_EQ(out.substr(label + 2, out.find('\n', label) - label - 2), shown);
        }
        const ToolRun intoFile = RunTool(dir, {"a.txt", c.name, "-H", "-stat"});
        EXPECT_EQ(intoFile.exitStatus, 0);
        EXPECT_EQ(WithoutTimingLine(intoFile.out), EmptyLineAndSummary(c.name, 1, 6));
        EXPECT_EQ(dir.Read(c.name), "TEXT\r\n");
    }
}

// Megabytes of echo on a terminal that takes them slowly: the writes wait
// for it, and the text comes out whole, every letter shown. Three blocks of
// -verbose's input and two megabytes of echo: a terminal passes them on a
// few kilobytes at a time, and each one costs time.
TEST(Terminal, ShowsEveryLetterWhenTheTerminalMakesTheWritesWait) {
    if (!LibraryConvertsCp1251()) GTEST_SKIP() << kNoCp1251Converter;
    constexpr int kLines = 20'000;
    std::string input;
    for (int i = 0; i < kLines; ++i) input += cp1251<"Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n">;
    std::string shown;
    for (int i = 0; i < kLines; ++i) shown += "СЪЕШЬ ЖЕ ЕЩЁ ЭТИХ МЯГКИХ ФРАНЦУЗСКИХ БУЛОК, ДА ВЫПЕЙ ЧАЮ.\n";
    TempDir dir;
    dir.Write("a.txt", input);
    const ToolRun run = RunToolOnSlowTerminal(dir, {"a.txt", "-H", "-verbose"}, "C.UTF-8");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(SameBytes(WithoutTimingLine(run.out), shown + "\n"))
        << std::count(run.out.begin(), run.out.end(), '?') << " letters shown as '?'";
    EXPECT_TRUE(EndsWithTimingLine(run.out));
}

// UTF-8 text, chosen by -utf8 or by a byte-order mark: on a UTF-8 terminal
// its echo shows as it is, '?' for a byte that is no UTF-8, and the labels
// and the name with it; the file keeps every byte.
TEST(Terminal, ShowsUtf8TextChosenBySwitchOrMark) {
    if (!LibraryConvertsCp1251()) GTEST_SKIP() << kNoCp1251Converter;
    const std::string mark = "\xEF\xBB\xBF";
    const struct {
        std::string_view what;
        std::string input;
        std::vector<std::string> switches;
        std::string shown;
        std::string output;
    } cases[] = {
        {"the switch", "ёлка ß ω 😀 \xFF\n", {"-utf8"}, "ЁЛКА ß Ω 😀 ?\n", "ЁЛКА ß Ω 😀 \xFF\r\n"},
        {"the mark", mark + "ёлка\n", {}, mark + "ЁЛКА\n", mark + "ЁЛКА\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("ёлка.txt", c.input);
        std::vector<std::string> arguments = {"ёлка.txt", "-H", "-verbose", "-stat"};
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        const ToolRun run = RunToolOnTerminal(dir, arguments, "C.UTF-8");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(WithoutTimingLine(run.out), c.shown + "\n"
                                                       "    Выходной файл: out_ёлка.txt\n"
                                                       " Обработано строк: 1\n"
                                                       "     Размер файла: " +
                                                  std::to_string(c.output.size()) + "Б\n");
        EXPECT_TRUE(EndsWithTimingLine(run.out)) << run.out;
        EXPECT_EQ(dir.Read("out_ёлка.txt"), c.output);
    }
}

}  // namespace
