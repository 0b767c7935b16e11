// The places where the vector kernels' steps meet UTF-8 text: a step's end
// inside a sequence, every two-byte code point in the vector's windows, a
// step with several windows, the bytes that stop a step and the
// punctuation and longer sequences that it keeps.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert_block.h"
#include "kernel_set_test.h"
#include "utf8_reference.h"

namespace {

// Runs `kernel` on `in` placed `offset` bytes into its buffer, with exactly
// twice its size of room, and compares with the reference.
void ExpectLikeReference(const KernelSet& kernel, std::string_view in, CaseMode mode, std::size_t offset = 0) {
    std::vector<char> source(offset, '#');
    source.insert(source.end(), in.begin(), in.end());
    std::vector<char> out(2 * in.size());
    const BlockResult result = kernel.convertUtf8(std::span(source).subspan(offset), out, mode, false);
    const ReferenceText expected = Utf8Reference(in, mode, false, false);
    ASSERT_EQ(std::string_view(out.data(), result.written), expected.text) << kernel.name << ", offset " << offset;
    ASSERT_EQ(static_cast<std::int64_t>(result.lineFeeds), expected.lines) << kernel.name;
}

std::string Repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// `piece` at every place of the first three steps of `run`, to one case or
// the other by turns.
void ExpectLikeReferenceAtEveryPlace(const KernelSet& kernel, const std::string& run, std::string_view piece) {
    for (std::size_t at = 0; at < 3 * 64; ++at) {
        std::string text = run;
        text.insert(at, piece);
        ExpectLikeReference(kernel, text, at % 2 == 0 ? CaseMode::Upper : CaseMode::Lower);
    }
}

class ConvertUtf8BlockStepsTest : public KernelSetTest {};

TEST_P(ConvertUtf8BlockStepsTest, TakesEveryTwoByteCodePointInARunOfItself) {
    // Each code point fills more than two steps, and starts at an odd place
    // too, so that its sequences are cut by a step's end both ways; those
    // whose mapping changes length stop every step.
    for (char32_t codePoint = 0x80; codePoint < 0x800; ++codePoint) {
        const std::string run = Repeated(utf8_reference::Encode(codePoint), 70);
        for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            ExpectLikeReference(GetParam(), run, mode);
            ExpectLikeReference(GetParam(), "a" + run + "\r\n", mode);
        }
    }
}

TEST_P(ConvertUtf8BlockStepsTest, TakesStepsOfManyScripts) {
    // Every two-byte code point in turn, and then at random, so that a step
    // holds sequences of one window, of two, and of many.
    std::string inOrder;
    for (char32_t codePoint = 0x80; codePoint < 0x800; ++codePoint) inOrder += utf8_reference::Encode(codePoint);
    std::mt19937 random(26);
    std::string atRandom;
    for (int i = 0; i < 4000; ++i) {
        atRandom += utf8_reference::Encode(std::uniform_int_distribution<char32_t>(0x80, 0x7FF)(random));
        if (i % 9 == 0) atRandom += i % 2 == 0 ? "\r\n" : "\n";
    }
    for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
        ExpectLikeReference(GetParam(), inOrder, mode);
        ExpectLikeReference(GetParam(), atRandom, mode, 3);
    }
}

TEST_P(ConvertUtf8BlockStepsTest, CutsNoSequenceAtAStepsEnd) {
    // A Cyrillic run after 0 to 64 ASCII bytes: a lead falls on every place
    // of a step, the last included, and on the block's last byte.
    const std::string cyrillic = Repeated("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ", 20);
    for (std::size_t ascii = 0; ascii <= 64; ++ascii) {
        const std::string text = std::string(ascii, 'x') + cyrillic;
        for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            ExpectLikeReference(GetParam(), text, mode);
            ExpectLikeReference(GetParam(), text + "\xD0", mode);
            ExpectLikeReference(GetParam(), text.substr(0, text.size() - 2), mode);
        }
    }
}

TEST_P(ConvertUtf8BlockStepsTest, TakesAnotherSequenceAtEveryPlaceOfATwoByteRun) {
    // A piece that is not a two-byte letter, at every place of the first
    // three steps of a run of them: ill-formed bytes, a lead without its
    // continuation, longer sequences and a letter whose mapping is longer,
    // which stop a step; and the punctuation that a step keeps (a dash, the
    // euro sign, two dashes), one cut short, and the letter and the sign
    // just past it (Ohm, U+20C0), which it must not keep. And two-byte
    // letters that move every later sequence by a byte, so that a step's
    // end falls on each byte of each window: of the windows a step holds
    // («, µ, whose capital is Greek, я) and of one it does not (ґ). In a
    // run of many scripts, and in one of Russian text's letters and signs
    // (а я ґ « —), which a kernel may take by a path of its own.
    const std::string runs[] = {Repeated("\xD0\xB0\xC3\xA9\xCE\xB1", 40),
                                Repeated("\xD0\xB0\xD1\x8F\xC2\xAB\xD2\x91\xE2\x80\x94 ", 20)};
    const std::string_view stoppers[] = {"\x80", "\xBF", "\xC0", "\xC1", "\xFF", "\xD0", "\xD0\n",
                                         "\xE2\x84\xAA", "\xF0\x9F\x98\x80", "\xC8\xBF", "\xC4\xB1",
                                         "\xE2\x80\x94", "\xE2\x82\xAC", "\xE2\x80\x94\xE2\x80\x9C", "\xE2\x80",
                                         "\xE2\x84\xA6", "\xE2\x83\x80", "x\xC2\xAB", "x\xC2\xB5", "x\xD1\x8F",
                                         "x\xD2\x91"};
    for (const std::string& run : runs) {
        for (const std::string_view stopper : stoppers) ExpectLikeReferenceAtEveryPlace(GetParam(), run, stopper);
    }
}

TEST_P(ConvertUtf8BlockStepsTest, KeepsOnlyTheLongerSequencesThatHaveNoMapping) {
    // Three- and four-byte sequences of blocks without case (CJK, Hangul,
    // private use, emoji, planes 4 to 15), at every place of the first three
    // steps, cut by a step's end too, which a step keeps; next to them those
    // that look alike but are ill-formed (a lead with one continuation, a
    // surrogate, an overlong form, an emoji cut short, a code point past
    // U+10FFFF) or have a mapping (Cyrillic Extended-C and -B, fullwidth
    // Latin, Deseret, Adlam), which stop it.
    const std::string run = Repeated("\xD0\xB0\xC3\xA9\xCE\xB1", 40);
    const std::string_view pieces[] = {
        "\xE3\x80\x81", "\xE4\xB8\x80", "\xE9\xBF\xBF", "\xEB\x80\x80", "\xEC\xBF\xBF", "\xEE\x80\x80",
        "\xE4\xB8\x80\xE5\x9B\xBD", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80\xF0\x9F\x99\x8F", "\xF1\x80\x80\x80",
        "\xF3\xBF\xBF\xBF", "\xE3\x80", "\xE3\x80\x41", "\xED\xA0\x80", "\xE0\x80\x80", "\xF0\x9F\x98",
        "\xF0\x9F\x41\x80", "\xF4\x90\x80\x80", "\xF0\x8F\xBF\xBF", "\xE1\xB2\x80", "\xEA\x99\x80",
        "\xEF\xBC\xA1", "\xF0\x90\x90\x80", "\xF0\x9E\xA4\x80"};
    for (const std::string_view piece : pieces) ExpectLikeReferenceAtEveryPlace(GetParam(), run, piece);
}

TEST_P(ConvertUtf8BlockStepsTest, TakesRunsOfLongerSequences) {
    // Runs of CJK and of emoji between Greek and Latin words, after 0 to 64
    // ASCII bytes, so that every step's end cuts them at every place; and
    // the run cut at the block's end.
    const std::string mixed =
        Repeated("\xE4\xB8\x80\xE5\x9B\xBD\xE8\xAA\x9E \xCE\xB1\xCE\x92 \xF0\x9F\x98\x80\xF0\x9F\x99\x8F Ab\r\n", 12);
    for (std::size_t ascii = 0; ascii <= 64; ++ascii) {
        const std::string text = std::string(ascii, 'x') + mixed;
        for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            ExpectLikeReference(GetParam(), text, mode);
            ExpectLikeReference(GetParam(), text + "\xE4\xB8", mode);
            ExpectLikeReference(GetParam(), text + "\xF0\x9F\x98", mode);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, ConvertUtf8BlockStepsTest, testing::ValuesIn(KernelSetsUnderTest()), KernelSetName);

}  // namespace
