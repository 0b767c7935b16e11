#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert_block.h"
#include "convert/unicode_case.h"
#include "convert/utf8_sequence.h"
#include "kernel_set_test.h"
#include "utf8_reference.h"

namespace {

// Every code point whose mapping to either case has another length in UTF-8.
std::string LengthChangingLetters() {
    std::string letters;
    for (char32_t c = 0x80; c < 0x20000; ++c) {
        for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            const std::string letter = utf8_reference::Encode(c);
            if (c < 0xD800 || c > 0xDFFF) {
                if (utf8_reference::Encode(SimpleCaseMapping(c, mode)).size() != letter.size()) letters += letter + ' ';
            }
        }
    }
    return letters;
}

// Mixed text: every script that the kernels take by another path, the
// letters whose mapping changes their length, every kind of ill-formed
// byte, sequences cut by a line end, and every kind of line end.
const std::string& MixedText() {
    static const std::string text = std::string("\xEF\xBB\xBF") +
        "Plain ASCII, long enough for whole words: the quick brown fox jumps over the lazy dog @AZ[`az{ 0123456789\n"
        "Latin-1: \xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xC3\x80\xC3\x89\xC3\x8E \xC3\xA0\xC3\xA9\xC3\xAE\xC3\xBF "
        "\xC3\x9F \xC2\xB5 \xC2\xA0\xC2\xAB\xC2\xBB\r\n"
        "Latin Extended: \xC4\x80\xC4\x81\xC7\x85\xC7\x88 \xC6\x80 \xC9\x90\xC9\x91\r\n"
        "Greek: \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC \xCF\x82\xCF\x83\xCE\xA3\r\n"
        "Cyrillic: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\x9C\xD0\x98\xD0\xA0! \xD1\xA2\xD1\xA3 "
        "\xD1\xB2\xD1\xB3 \xD1\xB4\xD1\xB5 \xD0\x86\xD1\x96 \xE1\xB2\x80\xE1\xB2\x81\xE1\xB2\x88\r\n"
        "Other scripts: \xD4\xB1\xD5\xA1 \xE1\xB2\x90\xE1\x83\x90 \xE1\x8E\xA0\xEA\xAD\xB0 \xF0\x90\x90\x80\xF0\x90\x90\xA8 "
        "\xE2\xB0\x80\xE2\xB0\xB0\n"
        "CJK and emoji: \xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA \xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\n" +
        LengthChangingLetters() + "\r\n"
        "Ill-formed: \x80|\xBF|\xC0\xAF|\xC1\xBF|\xE0\x80\x80|\xE0\x9F\xBF|\xED\xA0\x80|\xED\xBF\xBF|"
        "\xF0\x80\x80\x80|\xF0\x8F\xBF\xBF|\xF4\x90\x80\x80|\xF5\x80\x80\x80|\xF8\x88\x80\x80\x80|\xFE\xFF|"
        "\xC3\xC3\xA9|\xE1\xB2\xD1\x8F|\xBF\xBF\xBF\xBF\xBF\xBF\xBF\xBF\xBF\n"
        "Cut by line ends: \xD0\n\xE2\x84\n\xF0\x9F\x98\n\xD1\r\n\xE1\xB2\r\n\xF0\x90\x90\r\xD0\xB0\n"
        "Line ends: a\r\nb\nc\rd\r\r\n\n\n\r\r\r\n\r"
        "Cut by the end: \xF0\x90\x90";
    return text;
}

// Runs `kernel` on `in` placed `inOffset` bytes into a buffer, into an
// output `outOffset` bytes into one that holds exactly 2 * in.size() after
// it, so that a write past the room shows under AddressSanitizer.
void ExpectConverted(const KernelSet& kernel, std::string_view in, CaseMode mode, bool afterCr, std::size_t inOffset,
                     std::size_t outOffset, const ReferenceText& expected) {
    std::vector<char> source(inOffset, '#');
    source.insert(source.end(), in.begin(), in.end());
    std::vector<char> out(outOffset + 2 * in.size());
    const BlockResult result =
        kernel.convertUtf8(std::span(source).subspan(inOffset), std::span(out).subspan(outOffset), mode, afterCr);
    ASSERT_EQ(std::string_view(out.data() + outOffset, result.written), expected.text)
        << kernel.name << ", input offset " << inOffset << ", output offset " << outOffset << ", after CR " << afterCr;
    ASSERT_EQ(static_cast<std::int64_t>(result.lineFeeds), expected.lines) << kernel.name;
}

void ExpectLikeReference(const KernelSet& kernel, std::string_view in, CaseMode mode, bool afterCr,
                         std::size_t inOffset, std::size_t outOffset) {
    ExpectConverted(kernel, in, mode, afterCr, inOffset, outOffset, Utf8Reference(in, mode, afterCr, false));
}

class ConvertUtf8BlockTest : public KernelSetTest {};

TEST_P(ConvertUtf8BlockTest, ConvertsMixedTextAtEveryAlignment) {
    for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
        for (const bool afterCr : {false, true}) {
            const ReferenceText expected = Utf8Reference(MixedText(), mode, afterCr, false);
            for (std::size_t inOffset = afterCr; inOffset < 64; inOffset += 2) {
                for (std::size_t outOffset = 0; outOffset < 64; ++outOffset) {
                    ExpectConverted(GetParam(), MixedText(), mode, afterCr, inOffset, outOffset, expected);
                }
            }
        }
    }
}

TEST_P(ConvertUtf8BlockTest, GivesTheSameTextWhereverTheBlocksAreCut) {
    const std::string_view text = MixedText();
    for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
        const ReferenceText whole = Utf8Reference(text, mode, false, false);
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            // The caller's hold-back: a sequence still open at the cut goes
            // to the next block whole.
            const std::size_t firstSize = cut - OpenSequenceAtEnd(text.substr(0, cut));
            const std::string_view blocks[] = {text.substr(0, firstSize), text.substr(firstSize)};
            std::string converted;
            std::size_t lineFeeds = 0;
            bool afterCr = false;
            for (const std::string_view block : blocks) {
                std::vector<char> out(2 * block.size());
                const BlockResult result = GetParam().convertUtf8(block, out, mode, afterCr);
                converted.append(out.data(), result.written);
                lineFeeds += result.lineFeeds;
                if (!block.empty()) afterCr = block.back() == '\r';
            }
            ASSERT_EQ(converted, whole.text) << GetParam().name << ", cut at " << cut << ", first block " << firstSize;
            ASSERT_EQ(static_cast<std::int64_t>(lineFeeds), whole.lines) << GetParam().name << ", cut at " << cut;
        }
    }
}

TEST_P(ConvertUtf8BlockTest, ConvertsRandomPiecesOfEveryKind) {
    // Pieces that make every path of a kernel meet every other at every
    // place of a step: ASCII at the letters' edges, two-byte letters that
    // stay two bytes and ones that do not, longer sequences, the bytes that
    // start none, cut sequences and line ends.
    const std::string_view pieces[] = {"a", "Z", "@", "[", "`", "{", "\x7F", "\r", "\n", "\r\n", "\xD0\xB0",
                                       "\xD0\xAF", "\xC3\x9F", "\xC4\xB1", "\xC8\xBF", "\xC2\xB5", "\xE2\x84\xAA",
                                       "\xE1\xB2\x80", "\xF0\x90\x90\xA8", "\x80", "\xC0", "\xF5", "\xE0\x80",
                                       "\xED\xA0", "\xF4\x90", "\xE2\x84", "\xF0\x9F\x98", "abcdefgh"};
    std::mt19937 random(8);
    for (int round = 0; round < 3000; ++round) {
        std::string in;
        const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 80)(random);
        for (std::size_t i = 0; i < count; ++i) in += pieces[random() % std::size(pieces)];
        const CaseMode mode = round % 2 == 0 ? CaseMode::Upper : CaseMode::Lower;
        ExpectLikeReference(GetParam(), in, mode, round % 3 == 0, round % 37, round % 29);
    }
}

TEST_P(ConvertUtf8BlockTest, FillsTheWholeRoomWithoutPassingIt) {
    // Every byte a bare LF, or every letter one that grows by half: the two
    // texts that come nearest to twice their size.
    const std::string lineFeeds(300, '\n');
    std::string growing;
    for (int i = 0; i < 150; ++i) growing += "\xC8\xBF";
    for (const std::size_t length : {1, 2, 3, 7, 64, 299}) {
        ExpectLikeReference(GetParam(), std::string_view(lineFeeds).substr(0, length), CaseMode::Upper, false, 0, 0);
        ExpectLikeReference(GetParam(), std::string_view(growing).substr(0, length), CaseMode::Upper, false, 0, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, ConvertUtf8BlockTest, testing::ValuesIn(KernelSetsUnderTest()), KernelSetName);

}  // namespace
