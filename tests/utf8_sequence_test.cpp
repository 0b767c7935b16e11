/*
 * Checks the two functions that deal with single UTF-8 sequences. ConvertSequence is first held to
 * a table of literal steps, then compared with utf8_reference::Sequence over short byte strings
 * and over each encodable code point. OpenSequenceAtEnd is checked against literal texts for the
 * number of trailing bytes that more input could still complete. Both treat the same byte ranges
 * as well-formed, so a change to those ranges concerns both tables.
 */
#include "convert/utf8_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "utf8_reference.h"

namespace {

// One call: `in` may run on past the sequence, and `read` is how much of it the call must use up.
// `out` can differ in length from that: the Kelvin sign reads three bytes and writes one, s with
// swash tail reads two and writes three.
struct Step {
    const char* what;
    std::string_view in;
    CaseMode mode;
    std::string_view out;
    std::size_t read;
};

constexpr CaseMode kUpper = CaseMode::Upper;
constexpr CaseMode kLower = CaseMode::Lower;

// Ill-formed input is copied up to the longest start that could have become well-formed. E2 84 at
// the end is taken as two bytes, but E0 9F BF gives only E0, because E0 needs A0 to BF next; 9F is
// left for the following call. The literal "\xE1\xB2" "a" is split because the letter would
// otherwise be read as another digit of the escape.
const Step kSteps[] = {
    {"ASCII letter", "a!", kUpper, "A", 1},
    {"ASCII other", "!a", kUpper, "!", 1},
    {"Cyrillic", "\xD1\x8F\xD1\x8F", kUpper, "\xD0\xAF", 2},
    {"Cyrillic Extended-C", "\xE1\xB2\x80", kUpper, "\xD0\x92", 3},
    {"Greek final sigma", "\xCF\x82", kUpper, "\xCE\xA3", 2},
    {"Deseret", "\xF0\x90\x90\x80", kLower, "\xF0\x90\x90\xA8", 4},
    {"dotless i", "\xC4\xB1", kUpper, "I", 2},
    {"s with swash tail", "\xC8\xBF", kUpper, "\xE2\xB1\xBE", 2},
    {"Kelvin sign", "\xE2\x84\xAA", kLower, "k", 3},
    {"sharp s", "\xC3\x9F", kUpper, "\xC3\x9F", 2},
    {"emoji", "\xF0\x9F\x98\x80", kUpper, "\xF0\x9F\x98\x80", 4},
    {"stray continuation", "\x80\x80", kUpper, "\x80", 1},
    {"stray last continuation", "\xBF", kUpper, "\xBF", 1},
    {"overlong two bytes C0", "\xC0\xAF", kUpper, "\xC0", 1},
    {"overlong two bytes C1", "\xC1\xA1", kUpper, "\xC1", 1},
    {"overlong three bytes", "\xE0\x9F\xBF", kUpper, "\xE0", 1},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", kUpper, "\xF0", 1},
    {"surrogate", "\xED\xA0\x80", kUpper, "\xED", 1},
    {"last surrogate", "\xED\xBF\xBF", kUpper, "\xED", 1},
    {"past U+10FFFF from F4", "\xF4\x90\x80\x80", kUpper, "\xF4", 1},
    {"past U+10FFFF from F5", "\xF5\x80\x80\x80", kUpper, "\xF5", 1},
    {"byte FF", "\xFF", kUpper, "\xFF", 1},
    {"two bytes cut by the end", "\xD1", kUpper, "\xD1", 1},
    {"three bytes cut by the end", "\xE2\x84", kLower, "\xE2\x84", 2},
    {"four bytes cut by the end", "\xF0\x90\x90", kLower, "\xF0\x90\x90", 3},
    {"two bytes cut by a line end", "\xD1\n", kUpper, "\xD1", 1},
    {"four bytes cut by a line end", "\xF0\x90\x90\n", kLower, "\xF0\x90\x90", 3},
    {"three bytes cut by a letter", "\xE1\xB2" "a", kUpper, "\xE1\xB2", 2},
    {"three bytes cut by another start", "\xE1\xD1\x8F", kUpper, "\xE1", 1},
};

TEST(ConvertSequence, ConvertsOrCopiesWhatTheTextStartsWith) {
    for (const Step& step : kSteps) {
        // Four bytes are enough: an encoded code point has at most four, and a copied unfinished
        // start at most three.
        char out[4] = {};
        const SequenceStep made = ConvertSequence(step.in, out, step.mode);
        EXPECT_EQ(made.read, step.read) << step.what;
        EXPECT_EQ(std::string_view(out, made.written), step.out) << step.what;
    }
}

// Bytes at and around every edge of the table of well-formed sequences.
constexpr unsigned char kEdgeBytes[] = {0x00, 0x0A, 0x0D, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                        0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
                                        0xF1, 0xF3, 0xF4, 0xF5, 0xFF};

// `in` must not be empty, as the reference needs a first byte. A failed ASSERT leaves only this
// function, so the caller's loops go on to their next input.
void ExpectLikeReference(const std::string& in) {
    for (const CaseMode mode : {kUpper, kLower}) {
        char out[4] = {};
        const SequenceStep made = ConvertSequence(in, out, mode);
        const auto [expected, read] = utf8_reference::Sequence(in, mode);
        ASSERT_EQ(made.read, read) << testing::PrintToString(in);
        ASSERT_EQ(std::string_view(out, made.written), expected) << testing::PrintToString(in);
    }
}

TEST(ConvertSequence, TakesEveryTwoBytesAsTheReferenceDoes) {
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            // The braces build the string from a list of characters, so zero bytes count and the
            // length is two even for 00 00.
            ExpectLikeReference({static_cast<char>(first), static_cast<char>(second)});
        }
        // The same first byte with nothing after it, as when the text ends there.
        ExpectLikeReference({static_cast<char>(first)});
    }
}

// Trying all values in four places would take 2^32 inputs, so the later places use only the edge
// bytes. First bytes below C0 are left out: they are ASCII or stray continuations, which the
// two-byte test has covered.
TEST(ConvertSequence, TakesLongerSequencesAsTheReferenceDoes) {
    for (unsigned first = 0xC0; first < 256; ++first) {
        for (const unsigned char second : kEdgeBytes) {
            for (const unsigned char third : kEdgeBytes) {
                const std::string three{static_cast<char>(first), static_cast<char>(second), static_cast<char>(third)};
                ExpectLikeReference(three);
                for (const unsigned char fourth : kEdgeBytes) ExpectLikeReference(three + static_cast<char>(fourth));
            }
        }
    }
}

TEST(ConvertSequence, ConvertsEveryCodePointAsTheReferenceDoes) {
    for (char32_t c = 0; c < 0x110000; ++c) {
        // Surrogates have no well-formed encoding; the step table and the longer sequences above
        // cover their bytes.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        ExpectLikeReference(utf8_reference::Encode(c));
    }
}

// `open` is the length of the unfinished sequence that `text` ends with, from 0 to 3.
struct OpenEnd {
    std::string_view text;
    std::size_t open;
};

// Zero means that waiting for more bytes cannot help: the last sequence is complete, or already
// ill-formed. E0 A0 counts 2, but E0 9F counts 0, since 9F can never follow E0. The count matters
// when text is cut: E2 84 and AA converted apart would be copied as they are, and the Kelvin sign
// would never become k.
const OpenEnd kOpenEnds[] = {
    {"", 0},
    {"a", 0},
    {"\n", 0},
    {"\xD1", 1},
    {"a\xD1", 1},
    {"\xD1\x8F", 0},
    {"\xE2", 1},
    {"\xE2\x84", 2},
    {"\xE2\x84\xAA", 0},
    {"\xE0\xA0", 2},
    {"\xE0\x9F", 0},
    {"\xED\x9F", 2},
    {"\xED\xA0", 0},
    {"\xF0", 1},
    {"\xF0\x90", 2},
    {"\xF0\x90\x90", 3},
    {"\xF0\x90\x90\x80", 0},
    {"\xF0\x8F", 0},
    {"\xF4\x8F\xBF", 3},
    {"\xF4\x90", 0},
    {"\xF0\x90\x90\x80\xF0", 1},
    {"\x80", 0},
    {"\xBF\xBF\xBF", 0},
    {"\xC0", 0},
    {"\xC1", 0},
    {"\xF5", 0},
    {"\xFF", 0},
    {"\xE2\x84\n", 0},
    {"\xE2\n\xE2", 1},
    // As the console meets them, cut between the pieces of an echo.
    {"abc", 0},
    {"a\xD1\x91", 0},
    {"\xE2\x82", 2},
    {"\xE2\x82\xAC", 0},
    {"x\xF0\x9F\x98", 3},
    {"\xF0\x9F\x98\x80", 0},
    {"\xE0\x80", 0},
    {"\x80\x80\x80", 0},
    {"\xE2\x82\xAC\xE2", 1},
    {"\xF0\x9F", 2},
};

TEST(OpenSequenceAtEnd, CountsTheStartOfASequenceThatCouldStillBeWellFormed) {
    for (const OpenEnd& end : kOpenEnds) {
        EXPECT_EQ(OpenSequenceAtEnd(end.text), end.open) << testing::PrintToString(std::string(end.text));
    }
}

}  // namespace
