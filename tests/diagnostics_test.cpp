/*
 * Runs the tool on command lines and files it must refuse, and checks the exit status, the code
 * page 1251 message on standard output and what is left on disk. Each test sets up a TempDir, runs
 * the tool on it through RunTool and then looks at the directory listing, where a stray output or
 * leftover file would show. A run without arguments is tested here too, since it gives the help
 * text with an exit status of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "tool_runner.h"

namespace {

// Holds letters of both cases, so a conversion in either direction that reached the input would
// show when the file is read back.
constexpr std::string_view kInput = "Some text\r\n";

struct Case {
    std::vector<std::string> arguments;
    std::string_view message;
    int exitStatus;
};

// Any problem with the command line is reported before a file is touched.
TEST(Diagnostics, ReportsEachCommandLineProblemAndTouchesNoFile) {
    // Some rows break more than one rule and so fix which problem wins: b.doc gives 4 when -H is
    // present, but 6 when the case switch is missing as well. A lone a.txt also lacks the switch,
    // yet gives 5, as too few arguments.
    const Case cases[] = {
        {{"a.txt"}, cp1251<"Не хватает параметров!\n">, 5},
        {{"-H"}, cp1251<"Не хватает параметров!\n">, 5},
        {{"a.txt", "-H", "-stat", "-verbose", "b.txt", "c.txt"}, cp1251<"Неверное число параметров!\n">, 3},
        {{"a.txt", "b.doc", "-H"}, cp1251<"Неправильно задан параметр!\n">, 4},
        {{"a.txt", "-st", "-H"}, cp1251<"Неправильно задан параметр!\n">, 4},
        {{"a.txt", "-H", "-L"}, cp1251<"Повторяющиеся параметры!\n">, 7},
        {{"a.txt", "out_a.txt", "-H"}, cp1251<"Повторяющиеся параметры!\n">, 7},
        {{"a.txt", "a.txt", "-H"}, cp1251<"Имя выходного файла соответствует имени входного файла!\n">, 8},
        {{"a.TXT", "-H"}, cp1251<"Неверный формат входного файла!\n">, 9},
        // With no case switch, that is what is reported, whatever else is wrong.
        {{"a.txt", "-stat", "-verbose"}, cp1251<"Отсутствуют обязательные параметры!\n">, 6},
        {{"-H", "a.txt"}, cp1251<"Отсутствуют обязательные параметры!\n">, 6},
        {{"a.txt", "b.doc", "-stat"}, cp1251<"Отсутствуют обязательные параметры!\n">, 6},
        // -utf8 takes one of the five places: a sixth argument is one too many.
        {{"a.txt", "b.txt", "-H", "-stat", "-verbose", "-utf8"}, cp1251<"Неверное число параметров!\n">, 3},
    };
    for (const Case& c : cases) {
        // A new directory for each row keeps a file left by one run out of the next row's listing.
        TempDir dir;
        dir.Write("a.txt", kInput);
        const ToolRun run = RunTool(dir, c.arguments);
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(run.out, c.message);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(dir.Read("a.txt"), kInput);
    }
}

TEST(Diagnostics, PrintsTheUsageHelpWhenGivenNoArguments) {
    // Adjacent string literals are joined before the template sees them, so the whole help text is
    // a single argument.
    constexpr std::string_view kUsage = cp1251<
        "Используйте формат: tovrun.exe input.txt [output.txt] -H|L [-stat -verbose]\n"
        "\n"
        "input.txt \tИмя входного файла. Если содержит пробелы,\n"
        "\t\tзаключается в двойные кавычки.\n"
        "output.txt \tИмя выходного файла. Если не указан, задается по умолчанию.\n"
        "\t\tЕсли содержит пробелы, заключается в двойные кавычки.\n"
        "-H|L\t\tРежим преобразования символов. H - к верхнему регистру,\n"
        "\t\tL - к нижнему регистру. \n"
        "-stat\t\tИтоги обработки.\n"
        "-verbose\tПодробный вывод.\n">;
    TempDir dir;
    const ToolRun run = RunTool(dir, {});
    EXPECT_EQ(run.exitStatus, 10);
    EXPECT_EQ(run.out, kUsage);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(dir.List().empty());
}

TEST(Diagnostics, ReportsAMissingInputAndLeavesAnExistingOutputAlone) {
    TempDir dir;
    // This is the default output name for missing.txt, the file the run would write to had the
    // input been found.
    dir.Write("out_missing.txt", "keep me");
    const ToolRun run = RunTool(dir, {"missing.txt", "-H"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, cp1251<"Файл не найден!\n">);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out_missing.txt"});
    EXPECT_EQ(dir.Read("out_missing.txt"), "keep me");
}

TEST(Diagnostics, ReportsAnInputThatIsADirectoryAndCreatesNoOutput) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder.txt");
    const ToolRun run = RunTool(dir, {"folder.txt", "-L"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, cp1251<"Файл не найден!\n">);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"folder.txt"});
}

TEST(Diagnostics, ReportsAnOutputInAMissingDirectory) {
    TempDir dir;
    dir.Write("a.txt", kInput);
    // With no output name given, ./a.txt becomes out_./a.txt, which needs a directory called
    // "out_." that does not exist. Both rows get the same status and message as a missing input.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"a.txt", "nowhere/b.txt", "-H"},
                                                     // The default name puts "out_" before the directory too.
                                                     std::vector<std::string>{"./a.txt", "-H"}}) {
        const ToolRun run = RunTool(dir, arguments);
        SCOPED_TRACE(testing::PrintToString(arguments));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, cp1251<"Файл не найден!\n">);
        EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
    }
}

}  // namespace
