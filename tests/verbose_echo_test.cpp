#include "convert/verbose_echo.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "byte_by_byte_reference.h"
#include "convert/text_converter.h"
#include "kernel_set_test.h"
#include "platform/buffer.h"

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

// Shows `text` in two pieces, cut at `cut`, with the echo kernel of
// `kernels`, into `shown`; `echoed` is room for the echo of a piece.
void EchoInTwoPieces(const KernelSet& kernels, std::string_view text, std::size_t cut, std::string& echoed,
                     std::string& shown) {
    VerboseEcho echo(kernels.echo);
    echoed.resize(VerboseEcho::Capacity(text.size()));
    shown.clear();
    for (const std::string_view piece : {text.substr(0, cut), text.substr(cut)}) {
        shown.append(echoed, 0, echo.Echo(piece, echoed));
    }
}

class VerboseEchoCutTest : public KernelSetTest {};

// The run writes whole pages, the text of a block in one write, and a
// vector kernel's steps start anew at each cut. Here the text is cut after
// its first page and after its first block, and line ends, alone, followed
// by empty lines or after a CR that is data, fall at every place within two
// of the widest steps of the cut, with more text than that on both sides.
// The converter ends every line with CR LF, whichever line ends the input
// had; the tool's test tries both.
TEST_P(VerboseEchoCutTest, ShowsAtACutWhatOnePassOverTheTextShows) {
    constexpr std::size_t kReach = 2 * 64 + 3;
    constexpr std::size_t kBlockText = std::size_t{1} << 20;  // a block of the run, of CR LF lines
    constexpr std::string_view kLineEnds[] = {"\r\n", "\r\n\r\n", "\r\n\r\n\r\n", "\r\r\n\r\n", "\r\rb\r\n"};
    for (const std::size_t cut : {kPageSize, kBlockText}) {
        // The lines before the part that moves end with a line end, so that
        // their echo is the same for every case.
        std::string text(cut - kReach - 2, 'p');
        text += "\r\n";
        const std::string echoBefore = EchoReference(text);
        std::string echoed;
        std::string shown;
        for (const std::string_view lineEnds : kLineEnds) {
            for (std::size_t lead = 0; lead <= 2 * kReach; ++lead) {
                std::string moved(lead, 'a');
                moved += lineEnds;
                moved += std::string(kReach, 'b') + "\r\n";
                text.resize(cut - kReach);
                text += moved;
                EchoInTwoPieces(GetParam(), text, cut, echoed, shown);
                // The whole text would be too long to print.
                ASSERT_TRUE(std::string_view(shown).starts_with(echoBefore) &&
                            shown.substr(echoBefore.size()) == EchoReference(moved))
                    << GetParam().name << ", cut at " << cut << ": " << lead << " bytes, then "
                    << testing::PrintToString(std::string(lineEnds));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, VerboseEchoCutTest, testing::ValuesIn(KernelSetsUnderTest()), KernelSetName);

}  // namespace
