#include "convert/text_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "byte_by_byte_reference.h"
#include "utf8_reference.h"

namespace {

struct Converted {
    std::string text;
    std::int64_t lines;
    bool utf8;
};

// How the blocks are converted: in turn by one converter, or each by the
// converter that ConverterFor makes for it, the last block first, as if
// side by side.
enum class Way { InTurn, SideBySide };
constexpr Way kWays[] = {Way::InTurn, Way::SideBySide};

// Feeds `input` to a converter in blocks of `blockSize` bytes.
Converted ConvertInBlocks(std::string_view input, std::size_t blockSize, CaseMode mode = CaseMode::Upper,
                          bool utf8 = false, Way way = Way::InTurn) {
    TextConverter converter(mode, utf8);
    std::vector<std::string_view> blocks;
    for (std::size_t at = 0; at < input.size(); at += blockSize) blocks.push_back(input.substr(at, blockSize));
    std::string buffer(TextConverter::OutputCapacity(blockSize), '\0');
    if (way == Way::InTurn) {
        std::string out;
        for (const std::string_view block : blocks) out.append(buffer, 0, converter.Convert(block, buffer));
        out.append(buffer, 0, converter.Finish(buffer));
        return {out, converter.lines(), converter.utf8()};
    }
    std::vector<TextConverter> forBlocks;
    for (const std::string_view block : blocks) forBlocks.push_back(converter.ConverterFor(block));
    TextConverter last = converter.ConverterFor({});
    std::string end(buffer, 0, last.Finish(buffer));
    std::int64_t lines = last.lines();
    std::vector<std::string> outs(blocks.size());
    for (std::size_t block = blocks.size(); block-- > 0;) {
        outs[block].assign(buffer, 0, forBlocks[block].Convert(blocks[block], buffer));
        lines += forBlocks[block].lines();
    }
    std::string out;
    for (const std::string& part : outs) out += part;
    EXPECT_EQ(converter.lines(), 0) << "the converter that only moves past the blocks counts no lines";
    return {out + end, lines, converter.utf8()};
}

struct Case {
    std::string_view input;
    std::string_view output;
    std::int64_t lines;
};

using namespace std::string_view_literals;

const Case kLineEndCases[] = {
    {"", "", 0},
    {"abc", "ABC\r\n", 1},
    {"a\nb\n", "A\r\nB\r\n", 2},
    {"a\r\nb\r\n", "A\r\nB\r\n", 2},
    {"\n\r\n\n", "\r\n\r\n\r\n", 3},
    // A CR is a line end only together with the LF after it.
    {"a\rb", "A\rB\r\n", 1},
    {"a\r", "A\r\r\n", 1},
    {"\r", "\r\r\n", 1},
    {"\r\r\n", "\r\r\n", 1},
    {"x\r\r\r\ny", "X\r\r\r\nY\r\n", 2},
    // Ctrl-Z and zero bytes are data like any other.
    {"a\x1A" "b\n\x1A" "c", "A\x1A" "B\r\n\x1A" "C\r\n", 2},
    {"a\0b\n\0"sv, "A\0B\r\n\0\r\n"sv, 2},
};

TEST(TextConverter, EndsEveryLineWithCrLfAndCountsLinesWhateverTheBlocks) {
    for (const Way way : kWays) {
        for (const Case& c : kLineEndCases) {
            // Every block size down to one byte splits the text at every
            // place, CR and LF of one line end included.
            for (std::size_t blockSize = 1; blockSize <= std::max<std::size_t>(c.input.size(), 1); ++blockSize) {
                SCOPED_TRACE(testing::Message() << "input '" << testing::PrintToString(std::string(c.input))
                                                << "' in blocks of " << blockSize << ", way " << static_cast<int>(way));
                const Converted converted = ConvertInBlocks(c.input, blockSize, CaseMode::Upper, false, way);
                EXPECT_EQ(converted.text, c.output);
                EXPECT_EQ(converted.lines, c.lines);
            }
        }
    }
}

TEST(TextConverter, MatchesAByteByByteReferenceOnRandomText) {
    std::mt19937 random(20261220);
    // Mostly line-end bytes and letters, so that every combination turns up.
    const std::string_view alphabet = "\r\n\r\n\r\n aZ\xE0\xDF\xB8\xA8\x98\xB5\x1A\0"sv;
    for (int round = 0; round < 300; ++round) {
        std::string input(std::uniform_int_distribution<std::size_t>(0, 2000)(random), '\0');
        for (char& byte : input) byte = alphabet[random() % alphabet.size()];
        const std::size_t blockSize = std::uniform_int_distribution<std::size_t>(1, 700)(random);
        const CaseMode mode = round % 2 == 0 ? CaseMode::Upper : CaseMode::Lower;

        const ReferenceText expected = ByteByByteReference(input, mode, false, true);
        const Way way = kWays[round / 2 % std::size(kWays)];
        const Converted converted = ConvertInBlocks(input, blockSize, mode, false, way);
        ASSERT_EQ(converted.text, expected.text) << "round " << round << ", blocks of " << blockSize;
        ASSERT_EQ(converted.lines, expected.lines) << "round " << round;
    }
}

TEST(TextConverter, KeepsALineLongerThanManyBlocksWhole) {
    const std::string line(1'000'000, 'q');
    const Converted converted = ConvertInBlocks(line, 4096);
    EXPECT_EQ(converted.text, std::string(1'000'000, 'Q') + "\r\n");
    EXPECT_EQ(converted.lines, 1);
}

// Every block size down to one byte, so that the mark and every sequence
// are cut at every place.
template <class Check>
void InEveryBlockSize(std::string_view input, const Check& check) {
    for (std::size_t blockSize = 1; blockSize <= std::max<std::size_t>(input.size(), 1); ++blockSize) {
        SCOPED_TRACE(testing::Message() << "input '" << testing::PrintToString(std::string(input))
                                        << "' in blocks of " << blockSize);
        check(blockSize);
    }
}

struct EncodingCase {
    std::string_view input;
    bool utf8;  // made for UTF-8, as -utf8 asks
    std::string_view output;
    bool readAsUtf8;
    std::int64_t lines;
};

// Only a byte-order mark at the very start makes code page 1251 text UTF-8,
// and it is kept; the start of one that does not come whole is code page
// 1251 text. The mark is no text: with nothing after it, it is an empty
// text, which gets no line end.
const EncodingCase kEncodingCases[] = {
    {"\xEF\xBB\xBF" "ab ё\n", false, "\xEF\xBB\xBF" "AB Ё\r\n", true, 1},
    {"\xEF\xBB\xBF", false, "\xEF\xBB\xBF", true, 0},
    {"\xEF\xBB\xBF", true, "\xEF\xBB\xBF", true, 0},
    {"\xEF\xBB\xBF" "a", false, "\xEF\xBB\xBF" "A\r\n", true, 1},
    {"\xEF\xBB\xBF\xEF\xBB\xBF", true, "\xEF\xBB\xBF\xEF\xBB\xBF\r\n", true, 1},
    {"\xEF\xBB\xBF\r\n\n", false, "\xEF\xBB\xBF\r\n\r\n", true, 2},
    {"\xEF\xBB" "x", false, "\xCF\xBB" "X\r\n", false, 1},
    {"\xEF\xBB", false, "\xCF\xBB\r\n", false, 1},
    {"\xEF", false, "\xCF\r\n", false, 1},
    {"\xEF\n", false, "\xCF\r\n", false, 1},
    {"a\xEF\xBB\xBF", false, "A\xCF\xBB\xAF\r\n", false, 1},
    {"", false, "", false, 0},
    {"ё", true, "Ё\r\n", true, 1},
    {"", true, "", true, 0},
    // Code page 1251 letters are ill-formed UTF-8: kept as they are.
    {"\xE0\xFF\n", true, "\xE0\xFF\r\n", true, 1},
};

TEST(TextConverter, ReadsUtf8WhenToldOrMarkedWhateverTheBlocks) {
    for (const EncodingCase& c : kEncodingCases) {
        InEveryBlockSize(c.input, [&](std::size_t blockSize) {
            for (const Way way : kWays) {
                const Converted converted = ConvertInBlocks(c.input, blockSize, CaseMode::Upper, c.utf8, way);
                EXPECT_EQ(converted.text, c.output) << "way " << static_cast<int>(way);
                EXPECT_EQ(converted.utf8, c.readAsUtf8) << "way " << static_cast<int>(way);
                EXPECT_EQ(converted.lines, c.lines) << "way " << static_cast<int>(way);
            }
        });
    }
}

// Sequences of every length, mappings that change the length, and
// ill-formed bytes (a sequence cut by a line end, and one by the end).
constexpr std::string_view kUtf8Text = "a\u023F\u0131\u212A\U00010428\u00DF\xE0\x80" "b\xF0\x90\nё\r\nΣς\xE2\x84";

TEST(TextConverter, ConvertsUtf8SequencesThatBlocksCutAsIfWhole) {
    struct Mapped {
        CaseMode mode;
        std::string_view output;
    };
    const Mapped kMapped[] = {
        {CaseMode::Upper, "A\u2C7EI\u212A\U00010400\u00DF\xE0\x80" "B\xF0\x90\r\nЁ\r\nΣΣ\xE2\x84\r\n"},
        {CaseMode::Lower, "a\u023F\u0131k\U00010428\u00DF\xE0\x80" "b\xF0\x90\r\nё\r\nσς\xE2\x84\r\n"},
    };
    for (const Mapped& mapped : kMapped) {
        InEveryBlockSize(kUtf8Text, [&](std::size_t blockSize) {
            for (const Way way : kWays) {
                const Converted converted = ConvertInBlocks(kUtf8Text, blockSize, mapped.mode, true, way);
                EXPECT_EQ(converted.text, mapped.output) << "way " << static_cast<int>(way);
                EXPECT_EQ(converted.lines, 3) << "way " << static_cast<int>(way);
            }
        });
    }
}

// Random pieces of sequences of every length, ill-formed bytes and line
// ends, in random blocks, against the UTF-8 reference of the whole text.
TEST(TextConverter, MatchesTheUtf8ReferenceOnRandomText) {
    std::mt19937 random(20261221);
    const std::string_view pieces[] = {"\r", "\n", "\r\n", "a", "Z", "ё", "Я", "\u023F", "\u0131", "\u212A",
                                       "\u1C80", "\U00010428", "\u00B5", "\xE2\x84", "\xF0\x90", "\xC0",
                                       "\x80", "\xED\xA0\x80", "\xEF\xBB\xBF", "\xFF"};
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 600)(random);
        for (std::size_t i = 0; i < count; ++i) input += pieces[random() % std::size(pieces)];
        const std::size_t blockSize = std::uniform_int_distribution<std::size_t>(1, 40)(random);
        const CaseMode mode = round % 2 == 0 ? CaseMode::Upper : CaseMode::Lower;

        const ReferenceText expected = Utf8Reference(input, mode, false, true);
        const Way way = kWays[round / 2 % std::size(kWays)];
        const Converted converted = ConvertInBlocks(input, blockSize, mode, true, way);
        ASSERT_EQ(converted.text, expected.text) << "round " << round << ", blocks of " << blockSize;
        ASSERT_EQ(converted.lines, expected.lines) << "round " << round;
    }
}

}  // namespace
