#include "cmdline/report_error.h"

#include <gtest/gtest.h>

#include <string>

#include "cmdline/cp1251_literal.h"
#include "console_on_pipe.h"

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
        const PrintedOnPipe printed = PrintOnPipe([&](Console& console) { ReportError(c.code, console); });
        ASSERT_TRUE(printed.closed);
        EXPECT_EQ(printed.text, c.printed) << "code " << c.code;
    }
}

}  // namespace
