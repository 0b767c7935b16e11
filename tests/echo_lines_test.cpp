#include "convert/echo_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "byte_by_byte_reference.h"
#include "convert/text_converter.h"
#include "kernel_set_test.h"

namespace {

// Text as the converter writes it, from random input rich in line ends.
std::string ConvertedText(std::mt19937& random, std::size_t size) {
    const std::string_view alphabet = "\r\n\n\n\r\nab\xE0\xB8 ";
    std::string input(size, '\0');
    for (char& byte : input) byte = alphabet[random() % alphabet.size()];
    TextConverter converter(CaseMode::Upper);
    std::string out(TextConverter::OutputCapacity(size) + TextConverter::kFinishCapacity, '\0');
    std::size_t written = converter.Convert(input, out);
    written += converter.Finish(std::span(out).subspan(written));
    out.resize(written);
    return out;
}

class EchoLinesTest : public KernelSetTest {};

TEST_P(EchoLinesTest, ShowsEachNonEmptyLineOnceWhereverTheBlocksEnd) {
    std::mt19937 random(1251);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = ConvertedText(random, std::uniform_int_distribution<std::size_t>(0, 300)(random));
        // Blocks end anywhere but inside a CR LF, as the converter's do; the
        // buffer is offset to try every alignment.
        const std::size_t offset = static_cast<std::size_t>(round) % 32;
        std::string echo(offset + text.size(), '\0');
        std::size_t written = offset;
        bool lineHasText = false;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = std::min(text.size(), at + std::uniform_int_distribution<std::size_t>(1, 120)(random));
            if (end < text.size() && text[end - 1] == '\r' && text[end] == '\n') ++end;
            written += GetParam().echo(std::string_view(text).substr(at, end - at), std::span(echo).subspan(written),
                                       lineHasText);
            at = end;
        }
        ASSERT_EQ(echo.substr(offset, written - offset), EchoReference(text))
            << GetParam().name << ", round " << round << ": " << testing::PrintToString(text);
    }
}

TEST_P(EchoLinesTest, ShowsLinesOfEveryLength) {
    // Long lines leave at most one line end in 16 bytes, short and empty
    // ones several; a CR LF falls at every place of a step.
    for (std::size_t length = 0; length <= 70; ++length) {
        std::string text;
        for (std::size_t i = 0; text.size() < 400; ++i) {
            text += std::string(i % 5 == 4 ? 0 : length, "z\xFF "[i % 3]) + "\r\n";  // every fifth line empty
        }
        for (const std::size_t cut : {std::size_t{0}, length + 2}) {
            std::string echo(text.size(), '\0');
            bool lineHasText = false;
            std::size_t written = GetParam().echo(std::string_view(text).substr(0, cut), echo, lineHasText);
            written +=
                GetParam().echo(std::string_view(text).substr(cut), std::span(echo).subspan(written), lineHasText);
            ASSERT_EQ(echo.substr(0, written), EchoReference(text)) << GetParam().name << ", lines of " << length;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, EchoLinesTest, testing::ValuesIn(KernelSetsUnderTest()), KernelSetName);

}  // namespace
