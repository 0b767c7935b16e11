#include "run/summary.h"

#include <gtest/gtest.h>

#include <string>

#include "cmdline/cp1251_literal.h"
#include "console_on_pipe.h"
#include "file_name_literal.h"

namespace {

// What PrintSummary writes to a console on a pipe.
std::string Printed(const Settings& settings, const ConversionResult& result, std::chrono::milliseconds elapsed) {
    const PrintedOnPipe printed =
        PrintOnPipe([&](Console& console) { PrintSummary(settings, result, elapsed, console); });
    EXPECT_TRUE(printed.closed);
    return printed.text;
}

// The seconds in general notation with six significant digits, and the
// summary's numbers beyond 32 bits, byte for byte.
TEST(PrintSummary, PrintsTheSummaryAndTheSecondsExactly) {
    const struct {
        long long milliseconds;
        std::string_view seconds;
    } cases[] = {
        {0, "0"},    {1, "0.001"}, {15, "0.015"},   {999, "0.999"},
        {1000, "1"}, {2000, "2"},  {1234, "1.234"}, {1234567, "1234.57"},
        {123456789, "123457"},   {999999999, "1e+06"},
    };
    const ConversionResult result{.code = ERR_NONE, .processedLines = 3'000'000'000, .outputSize = 5'000'000'007};
    const std::string summary = std::string(cp1251<"\n"
                                                    "    Выходной файл: out_a.txt\n"
                                                    " Обработано строк: 3000000000\n"
                                                    "     Размер файла: 5000000007Б\n">);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.milliseconds << " ms");
        const std::string timing = std::string(c.seconds) + " seconds.";
        Settings settings{.inputName = FILE_NAME("a.txt"), .outputName = FILE_NAME("out_a.txt")};
        EXPECT_EQ(Printed(settings, result, std::chrono::milliseconds(c.milliseconds)), "\n" + timing);
        settings.stat = 1;
        EXPECT_EQ(Printed(settings, result, std::chrono::milliseconds(c.milliseconds)), summary + timing);
    }
}

// The output name is printed as typed. On Windows it comes as UTF-16, and
// into a pipe goes as the rest of the text does, in code page 1251, with
// '?' for what the code page lacks: a lone surrogate too.
TEST(PrintSummary, PrintsTheOutputNameAsTyped) {
    const struct {
        FileName outputName;
        std::string shown;
    } cases[] = {
#ifdef _WIN32
        {L"out_Док ✓.txt", std::string(cp1251<"out_Док ">) + "?.txt"},
        {L"out_x\xD800.txt", "out_x?.txt"},
#else
        {"out_Док ✓.txt", "out_Док ✓.txt"},
        {"out_x\xFF.txt", "out_x\xFF.txt"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const Settings settings{.inputName = FILE_NAME("a.txt"), .outputName = c.outputName, .stat = 1};
        const std::string printed = Printed(settings, ConversionResult{}, std::chrono::milliseconds(0));
        EXPECT_NE(printed.find(std::string(cp1251<"Выходной файл: ">) + c.shown + "\n"), std::string::npos) << printed;
    }
}

}  // namespace
