#include "cmdline/report_error.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "cmdline/cp1251_literal.h"

namespace {

// The two texts that no run of the tool reaches: no check raises code 2, and
// no other code exists.
TEST(ReportError, PrintsTheTextsNoCheckOfTheRunReaches) {
    const struct {
        ErrorCode code;
        std::string printed;
    } cases[] = {
        {ERR_BAD_FILE_NAME, std::string(cp1251<"Неверное имя файла!\n">)},
        {static_cast<ErrorCode>(42), "Unknow error!"},
        {ERR_NONE, "Unknow error!"},
    };
    for (const auto& c : cases) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        FileHandle readEnd(ends[0]);
        Console console{FileHandle(ends[1])};
        ReportError(c.code, console);
        ASSERT_TRUE(console.Close());

        std::string printed(100, '\0');
        const ssize_t got = read(readEnd.get(), printed.data(), printed.size());
        ASSERT_GE(got, 0);
        printed.resize(static_cast<std::size_t>(got));
        EXPECT_EQ(printed, c.printed) << "code " << c.code;
    }
}

}  // namespace
