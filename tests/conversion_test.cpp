#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_by_byte_reference.h"
#include "cmdline/cp1251_literal.h"
#include "platform/buffer.h"
#include "same_bytes.h"
#include "tool_runner.h"

namespace {

using namespace std::string_view_literals;

// An old Windows letter: CRLF lines, Russian and Latin, and letters outside
// the Russian alphabet given as bytes (ї 0xBF, Ў 0xA1, ґ 0xB4, µ 0xB5).
const std::string kLetter = std::string(cp1251<"Здравствуйте, Ёжик!\r\n"
                                               "\r\n"
                                               "Order #42: 3 шт. по 1,5 kg\r\n"
                                               "\tКонец.">) +
                            "\xBF\xA1\xB4\xB5\r\n";
const std::string kLetterUpper = std::string(cp1251<"ЗДРАВСТВУЙТЕ, ЁЖИК!\r\n"
                                                    "\r\n"
                                                    "ORDER #42: 3 ШТ. ПО 1,5 KG\r\n"
                                                    "\tКОНЕЦ.">) +
                                 "\xAF\xA1\xA5\xB5\r\n";
const std::string kLetterLower = std::string(cp1251<"здравствуйте, ёжик!\r\n"
                                                    "\r\n"
                                                    "order #42: 3 шт. по 1,5 kg\r\n"
                                                    "\tконец.">) +
                                 "\xBF\xA2\xB4\xB5\r\n";

TEST(Conversion, ConvertsALetterToUpperAndToLowerCase) {
    for (const auto& [mode, expected] : {std::pair{"-H", kLetterUpper}, std::pair{"-l", kLetterLower}}) {
        TempDir dir;
        dir.Write("letter.txt", kLetter);
        const ToolRun run = RunTool(dir, {"letter.txt", mode});
        SCOPED_TRACE(mode);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(dir.Read("out_letter.txt"), expected);
        EXPECT_EQ(dir.Read("letter.txt"), kLetter);
        // A successful run prints an empty line and the timing line, nothing more.
        EXPECT_EQ(WithoutTimingLine(run.out), "\n");
        EXPECT_TRUE(EndsWithTimingLine(run.out)) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

// The 15 letters outside A-Z and А-Я that have both cases in the code page
// (Ђ Ѓ Љ Њ Ќ Ћ Џ Ў Ј Ґ Ё Є Ї І Ѕ), capitals and small letters mixed, and the
// micro sign, whose capital the code page lacks.
TEST(Conversion, ConvertsTheLettersOutsideTheTwoAlphabets) {
    constexpr std::string_view kInput = "\x80\x83\x8A\x9C\x8D\x9E\x8F\xA2\xA3\xB4\xA8\xBA\xAF\xB3\xBD \xB5\r\n"
                                        "\x90\x81\x9A\x8C\x9D\x8E\x9F\xA1\xBC\xA5\xB8\xAA\xBF\xB2\xBE\n";
    const struct {
        std::string_view mode;
        std::string_view output;
    } cases[] = {
        {"-H", "\x80\x81\x8A\x8C\x8D\x8E\x8F\xA1\xA3\xA5\xA8\xAA\xAF\xB2\xBD \xB5\r\n"
               "\x80\x81\x8A\x8C\x8D\x8E\x8F\xA1\xA3\xA5\xA8\xAA\xAF\xB2\xBD\r\n"},
        {"-L", "\x90\x83\x9A\x9C\x9D\x9E\x9F\xA2\xBC\xB4\xB8\xBA\xBF\xB3\xBE \xB5\r\n"
               "\x90\x83\x9A\x9C\x9D\x9E\x9F\xA2\xBC\xB4\xB8\xBA\xBF\xB3\xBE\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.Write("a.txt", kInput);
        const ToolRun run = RunTool(dir, {"a.txt", std::string(c.mode)});
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(dir.Read("out_a.txt"), c.output);
    }
}

TEST(Conversion, WritesToTheNamedOutputOrToOutBeforeTheInputName) {
    const struct {
        std::vector<std::string> arguments;
        std::string output;
    } cases[] = {
        {{"in.txt", "-H"}, "out_in.txt"},
        {{"in.txt", "result.txt", "-H"}, "result.txt"},
        {{"in.txt", "first.txt", "second.txt", "-H"}, "second.txt"},
        {{"sub/in.txt", "-H"}, "out_sub/in.txt"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::filesystem::create_directory(dir.path() / "sub");
        std::filesystem::create_directory(dir.path() / "out_sub");
        dir.Write("in.txt", "abc\n");
        dir.Write("sub/in.txt", "abc\n");
        // An existing output is replaced whole, however long it was.
        dir.Write(c.output, std::string(10'000, 'x'));
        const ToolRun run = RunTool(dir, c.arguments);
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(dir.Read(c.output), "ABC\r\n");
        EXPECT_FALSE(c.output != "out_in.txt" && dir.Has("out_in.txt"));
    }
}

TEST(Conversion, WritesEveryLineEndAsCrLfAndKeepsEveryOtherByte) {
    const struct {
        std::string_view input;
        std::string_view output;
        long long lines;  // as -stat reports them
    } cases[] = {
        {"", "", 0},
        {"unix\nlines\n", "UNIX\r\nLINES\r\n", 2},
        {"no end", "NO END\r\n", 1},
        {"lone\rcr\r", "LONE\rCR\r\r\n", 1},
        {"nul\0 and \x1A stay\n"sv, "NUL\0 AND \x1A STAY\r\n"sv, 1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.Write("in.txt", c.input);
        const ToolRun run = RunTool(dir, {"in.txt", "-H", "-stat"});
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(dir.Read("out_in.txt"), c.output);
        EXPECT_EQ(WithoutTimingLine(run.out), EmptyLineAndSummary("out_in.txt", c.lines, c.output.size()));
    }
}

TEST(Conversion, KeepsALineOfMegabytesWhole) {
    std::string line;
    for (int i = 0; i < 300'000; ++i) line += cp1251<"ёж ">;
    std::string expected;
    for (int i = 0; i < 300'000; ++i) expected += cp1251<"ЁЖ ">;
    TempDir dir;
    dir.Write("long.txt", line);
    const ToolRun run = RunTool(dir, {"long.txt", "long_up.txt", "-H"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.Read("long_up.txt"), expected + "\r\n");
}

// Nearly all LFs, so the text comes out nearly twice as long as its input,
// in a file of some megabytes, so that reading and converting go on beside
// the writing: every block and every piece of it has room for that.
TEST(Conversion, TextTwiceAsLongAsItsInputFitsEveryBlock) {
    std::string input;
    std::string expected;
    std::string echo;
    for (int group = 0; group < 50'000; ++group) {
        input += std::string(63, '\n') + std::string(cp1251<"ж\n">);
        for (int i = 0; i < 63; ++i) expected += "\r\n";
        expected += cp1251<"Ж\r\n">;
        echo += cp1251<"Ж\n">;
    }
    for (const bool verbose : {false, true}) {
        TempDir dir;
        dir.Write("lf.txt", input);
        std::vector<std::string> arguments = {"lf.txt", "-H"};
        if (verbose) arguments.push_back("-verbose");
        const ToolRun run = RunTool(dir, arguments);
        SCOPED_TRACE(verbose ? "-verbose" : "");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_TRUE(SameBytes(dir.Read("out_lf.txt"), expected));
        // Too long to print.
        EXPECT_TRUE(SameBytes(WithoutTimingLine(run.out), (verbose ? echo : "") + "\n"));
    }
}

TEST(Conversion, StatSummarisesTheRun) {
    TempDir dir;
    dir.Write("a.txt", "one\r\ntwo\r\n");
    const ToolRun run = RunTool(dir, {"a.txt", "b.txt", "-STAT", "-L"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutTimingLine(run.out), cp1251<"\n"
                                                 "    Выходной файл: b.txt\n"
                                                 " Обработано строк: 2\n"
                                                 "     Размер файла: 10Б\n">);
    EXPECT_TRUE(EndsWithTimingLine(run.out)) << run.out;
}

TEST(Conversion, VerboseEchoesEachLineThatIsNotEmpty) {
    TempDir dir;
    dir.Write("a.txt", cp1251<"Первая\r\n\r\nвторая\nlast">);
    const ToolRun run = RunTool(dir, {"a.txt", "-verbose", "-H", "-stat"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutTimingLine(run.out),
              std::string(cp1251<"ПЕРВАЯ\nВТОРАЯ\nLAST\n">) + EmptyLineAndSummary("out_a.txt", 4, 24));
    EXPECT_TRUE(EndsWithTimingLine(run.out)) << run.out;
    EXPECT_EQ(run.err, "");
}

// Some blocks of lines laid out so that a CR LF of the converted text is cut
// in two at every page boundary, wherever the run's writes end: on each page
// a line of text and one to three empty lines, the end of one of those
// across the boundary, with empty lines or text after it.
std::string LineEndsAcrossEveryPage(std::string_view lineEnd) {
    const std::string_view words = cp1251<"съешь ещё этих мягких french булок ">;
    std::string input;
    std::size_t converted = 0;  // where the converted text has got to: every line end is CR LF there
    for (std::size_t page = 1; page <= 1024; ++page) {
        const std::size_t emptyLines = 1 + page % 3;
        const std::size_t across = page / 3 % emptyLines;  // of the empty lines, the one whose end is cut
        const std::size_t length = page * kPageSize - 1 - 2 * (1 + across) - converted;
        for (std::size_t i = 0; i < length; ++i) input += words[i % words.size()];
        for (std::size_t i = 0; i <= emptyLines; ++i) input += lineEnd;
        converted += length + 2 * (1 + emptyLines);
    }
    return input;
}

TEST(Conversion, VerboseShowsWhatOnePassOverTheTextShowsWhereverTheWritesEnd) {
    for (const std::string_view lineEnd : {"\r\n", "\n"}) {
        TempDir dir;
        const std::string input = LineEndsAcrossEveryPage(lineEnd);
        dir.Write("a.txt", input);
        const ToolRun run = RunTool(dir, {"a.txt", "-H", "-verbose"});
        SCOPED_TRACE(testing::PrintToString(std::string(lineEnd)));
        const std::string converted = ByteByByteReference(input, CaseMode::Upper, false, true).text;
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_TRUE(SameBytes(dir.Read("out_a.txt"), converted));
        EXPECT_TRUE(SameBytes(WithoutTimingLine(run.out), EchoReference(converted) + "\n"));
        EXPECT_TRUE(EndsWithTimingLine(run.out));
    }
}

}  // namespace
