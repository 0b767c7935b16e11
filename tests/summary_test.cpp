#include "run/summary.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "cmdline/cp1251_literal.h"

namespace {

// What PrintSummary writes to a console on a pipe.
std::string Printed(const Settings& settings, const ConversionResult& result, std::chrono::milliseconds elapsed) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    FileHandle readEnd(ends[0]);
    Console console{FileHandle(ends[1])};
    PrintSummary(settings, result, elapsed, console);
    EXPECT_TRUE(console.Close());

    std::string printed;
    char buffer[256];
    for (ssize_t got; (got = read(readEnd.get(), buffer, sizeof buffer)) > 0;) {
        printed.append(buffer, static_cast<std::size_t>(got));
    }
    return printed;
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
    };
    const ConversionResult result{.code = ERR_NONE, .processedLines = 3'000'000'000, .outputSize = 5'000'000'007};
    const std::string summary = std::string(cp1251<"\n"
                                                    "    Выходной файл: out_a.txt\n"
                                                    " Обработано строк: 3000000000\n"
                                                    "     Размер файла: 5000000007Б\n">);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.milliseconds << " ms");
        const std::string timing = std::string(c.seconds) + " seconds.";
        Settings settings{.inputName = "a.txt", .outputName = "out_a.txt"};
        EXPECT_EQ(Printed(settings, result, std::chrono::milliseconds(c.milliseconds)), "\n" + timing);
        settings.stat = 1;
        EXPECT_EQ(Printed(settings, result, std::chrono::milliseconds(c.milliseconds)), summary + timing);
    }
}

}  // namespace
