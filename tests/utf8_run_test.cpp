#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "diagnostic.h"
#include "same_bytes.h"
#include "tool_runner.h"

// The tool on UTF-8 text, chosen by -utf8 or by a byte-order mark: the
// files it writes, and standard output in UTF-8 once UTF-8 is chosen.
namespace {

constexpr std::string_view kMark = "\xEF\xBB\xBF";

// Russian, the old orthography, Greek, Latin-1 and an emoji, with LF and
// CR LF lines and an ill-formed byte.
constexpr std::string_view kNote = "Привет, ѣ і Ѳ!\nΣοφία café 😀\r\nrest \xFF\n";
constexpr std::string_view kNoteUpper = "ПРИВЕТ, Ѣ І Ѳ!\r\nΣΟΦΊΑ CAFÉ 😀\r\nREST \xFF\r\n";
constexpr std::string_view kNoteLower = "привет, ѣ і ѳ!\r\nσοφία café 😀\r\nrest \xFF\r\n";

// What -stat prints before its timing line, in UTF-8.
std::string Utf8Summary(std::string_view outputName, long long lines, long long size) {
    return "\n    Выходной файл: " + std::string(outputName) + "\n Обработано строк: " + std::to_string(lines) +
           "\n     Размер файла: " + std::to_string(size) + "Б\n";
}

TEST(Utf8Text, ConvertsBySwitchInAnyCaseOrByMarkWhichIsKept) {
    const struct {
        std::string input;
        std::vector<std::string> switches;
        std::string output;
    } cases[] = {
        {std::string(kNote), {"-H", "-utf8"}, std::string(kNoteUpper)},
        {std::string(kNote), {"-UTF8", "-l"}, std::string(kNoteLower)},
        {std::string(kNote), {"-Utf8", "-L"}, std::string(kNoteLower)},
        {std::string(kMark) + std::string(kNote), {"-H"}, std::string(kMark) + std::string(kNoteUpper)},
        {std::string(kMark) + std::string(kNote), {"-h", "-utf8"}, std::string(kMark) + std::string(kNoteUpper)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.switches));
        TempDir dir;
        dir.Write("note.txt", c.input);
        std::vector<std::string> arguments{"note.txt"};
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        const ToolRun run = RunTool(dir, arguments);
        EXPECT_EQ(run.exitStatus, 0) << run.out;
        EXPECT_EQ(dir.Read("out_note.txt"), c.output);
        EXPECT_EQ(WithoutTimingLine(run.out), "\n");
    }
}

// Without the switch, text that does not start with the mark is code page
// 1251, as it always was: here the mark in the middle is three letters.
TEST(Utf8Text, WithoutSwitchOrMarkTheTextIsCodePage1251) {
    TempDir dir;
    dir.Write("note.txt", "a\xEF\xBB\xBF\n");
    const ToolRun run = RunTool(dir, {"note.txt", "-H"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.Read("out_note.txt"), "A\xCF\xBB\xAF\r\n");
}

// Once UTF-8 is chosen, the labels, the name and the echo go to standard
// output as UTF-8, with the switch and with the mark, into a file and a pipe.
TEST(Utf8Text, StandardOutputIsUtf8OnceChosen) {
    const std::string marked = std::string(kMark) + std::string(kNote);
    const struct {
        std::string_view input;
        std::vector<std::string> switches;
        std::string echo;
    } cases[] = {
        {kNote, {"-utf8"}, "ПРИВЕТ, Ѣ І Ѳ!\nΣΟΦΊΑ CAFÉ 😀\nREST \xFF\n"},
        {marked, {}, std::string(kMark) + "ПРИВЕТ, Ѣ І Ѳ!\nΣΟΦΊΑ CAFÉ 😀\nREST \xFF\n"},
    };
    for (const auto& c : cases) {
        for (const bool pipe : {false, true}) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(c.switches) << (pipe ? " into a pipe" : " into a file"));
            TempDir dir;
            dir.Write("заметка.txt", c.input);
            std::vector<std::string> arguments{"заметка.txt", "-H", "-stat", "-verbose"};
            arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
            const ToolRun run = pipe ? RunToolIntoPipe(dir, arguments) : RunTool(dir, arguments);
            EXPECT_EQ(run.exitStatus, 0);
            const long long size = static_cast<long long>(dir.Read("out_заметка.txt").size());
            EXPECT_EQ(WithoutTimingLine(run.out), c.echo + Utf8Summary("out_заметка.txt", 3, size));
            EXPECT_TRUE(EndsWithTimingLine(run.out)) << run.out;
        }
    }
}

// A diagnostic after -utf8 is UTF-8 too; without it, code page 1251.
TEST(Utf8Text, DiagnosticsAfterTheSwitchAreUtf8) {
    TempDir dir;
    const ToolRun utf8 = RunTool(dir, {"missing.txt", "-H", "-utf8"});
    EXPECT_EQ(utf8.exitStatus, 1);
    EXPECT_EQ(utf8.out, "Файл не найден!\n");
    const ToolRun cp1251 = RunTool(dir, {"missing.txt", "-H"});
    EXPECT_EQ(cp1251.out, DiagnosticOf(1));
    const ToolRun twice = RunTool(dir, {"missing.txt", "-utf8", "-H", "-UTF8"});
    EXPECT_EQ(twice.exitStatus, 7);
}

// Several of the tool's blocks, each of whose ends falls inside a sequence
// (the text repeats every 7 bytes), with a mapping that changes the length.
TEST(Utf8Text, ConvertsSequencesThatTheToolsBlocksCut) {
    std::string input;
    std::string upper;
    for (int line = 0; line < 500'000; ++line) {
        input += "ёa\u023F\r\n";  // 2 + 1 + 2 + 2 bytes
        upper += "ЁA\u2C7E\r\n";
    }
    TempDir dir;
    dir.Write("big.txt", input);
    const ToolRun run = RunTool(dir, {"big.txt", "-H", "-utf8", "-stat"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(SameBytes(dir.Read("out_big.txt"), upper));
    EXPECT_EQ(WithoutTimingLine(run.out), Utf8Summary("out_big.txt", 500'000, static_cast<long long>(upper.size())));
}

}  // namespace
