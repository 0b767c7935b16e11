#include "run/verbose_echo.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "convert/text_converter.h"

namespace {

// Runs input through the converter and the echo as the run does, block by block.
std::string EchoOf(std::string_view input, std::size_t blockSize) {
    TextConverter converter(CaseMode::Upper);
    VerboseEcho echo;
    std::string shown;
    std::string converted(TextConverter::OutputCapacity(blockSize), '\0');
    std::string echoed(VerboseEcho::Capacity(converted.size()), '\0');
    auto show = [&](std::size_t size) {
        shown.append(echoed, 0, echo.Echo(std::string_view(converted).substr(0, size), echoed));
    };
    for (std::size_t at = 0; at < input.size(); at += blockSize) {
        show(converter.Convert(input.substr(at, blockSize), converted));
    }
    show(converter.Finish(converted));
    return shown;
}

TEST(VerboseEcho, ShowsEachLineThatIsNotEmptyWithANewline) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view input;
        std::string_view echo;
    } cases[] = {
        {"", ""},
        {"one\r\ntwo\n", "ONE\nTWO\n"},
        {"\r\n\n\r\nlast", "LAST\n"},
        {"a\r\r\nb\rc", "A\r\nB\rC\n"},
        {"\0\n"sv, "\0\n"sv},
    };
    for (const auto& c : cases) {
        for (std::size_t blockSize = 1; blockSize <= std::max<std::size_t>(c.input.size(), 1); ++blockSize) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(std::string(c.input)) << " in blocks of "
                                            << blockSize);
            EXPECT_EQ(EchoOf(c.input, blockSize), c.echo);
        }
    }
}

// The run writes whole pages, so a piece of converted text may end between
// the CR and the LF of a line end, or anywhere else.
TEST(VerboseEcho, ShowsTheSameWhereverTheTextIsCut) {
    const std::string text = "one\r\n\r\ntwo\rthree\r\n\r\r\nfour\r\n";
    const std::string whole = "one\ntwo\rthree\n\r\nfour\n";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        VerboseEcho echo;
        std::string echoed(VerboseEcho::Capacity(text.size()), '\0');
        std::string shown;
        for (const std::string_view piece : {std::string_view(text).substr(0, cut), std::string_view(text).substr(cut)}) {
            shown.append(echoed, 0, echo.Echo(piece, echoed));
        }
        EXPECT_EQ(shown, whole) << "cut at " << cut;
    }
}

}  // namespace
