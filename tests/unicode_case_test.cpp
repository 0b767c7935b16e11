/*
 * Checks SimpleCaseMapping from three sides that share no state. A table of chosen code points
 * pins both directions by hand, a sweep over all code points bounds how far a mapping may change
 * the UTF-8 length, and a second sweep compares each result with UnicodeData.txt when that file
 * can be read. The sweeps stop at their first mismatch and print the code point in hexadecimal.
 */
#include "convert/unicode_case.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Letter {
    const char* what;
    char32_t codePoint;
    char32_t upper;
    char32_t lower;
};

// Both results are written out because the two mappings are not inverses: final sigma U+03C2 goes
// up to U+03A3, which comes down to U+03C3. A value with no mapping comes back as it is, and so
// must one that is no character at all, such as 0xD800 or 0x110000.
const Letter kLetters[] = {
    {"Latin a", U'a', U'A', U'a'},
    {"Latin A", U'A', U'A', U'a'},
    {"digit", U'1', U'1', U'1'},
    {"Cyrillic Extended-C rounded ve", U'\u1C80', U'\u0412', U'\u1C80'},
    {"Cyrillic yat", U'\u0462', U'\u0462', U'\u0463'},
    {"Cyrillic small yat", U'\u0463', U'\u0462', U'\u0463'},
    {"Cyrillic fita", U'\u0473', U'\u0472', U'\u0473'},
    {"Cyrillic izhitsa", U'\u0474', U'\u0474', U'\u0475'},
    {"Cyrillic dotted i", U'\u0456', U'\u0406', U'\u0456'},
    {"Cyrillic ya", U'\u044F', U'\u042F', U'\u044F'},
    {"Greek alpha", U'\u03B1', U'\u0391', U'\u03B1'},
    {"Greek final sigma", U'\u03C2', U'\u03A3', U'\u03C2'},
    {"Greek capital sigma", U'\u03A3', U'\u03A3', U'\u03C3'},
    {"Armenian ayb", U'\u0531', U'\u0531', U'\u0561'},
    {"Georgian Mtavruli an", U'\u1C90', U'\u1C90', U'\u10D0'},
    {"Georgian Mkhedruli an", U'\u10D0', U'\u1C90', U'\u10D0'},
    {"Cherokee a", U'\u13A0', U'\u13A0', U'\uAB70'},
    {"Cherokee small a", U'\uAB70', U'\u13A0', U'\uAB70'},
    {"Glagolitic az", U'\u2C00', U'\u2C00', U'\u2C30'},
    {"Deseret long i", U'\U00010400', U'\U00010400', U'\U00010428'},
    {"Deseret small long i", U'\U00010428', U'\U00010400', U'\U00010428'},
    {"Adlam alif", U'\U0001E900', U'\U0001E900', U'\U0001E922'},
    {"titlecase dz with caron", U'\u01C5', U'\u01C4', U'\u01C6'},
    {"sharp s, no special casing", U'\u00DF', U'\u00DF', U'\u00DF'},
    {"capital sharp s", U'\u1E9E', U'\u1E9E', U'\u00DF'},
    {"micro sign", U'\u00B5', U'\u039C', U'\u00B5'},
    {"dotless i, two bytes to one", U'\u0131', U'I', U'\u0131'},
    {"dotted capital I, two bytes to one", U'\u0130', U'\u0130', U'i'},
    {"s with swash tail, two bytes to three", U'\u023F', U'\u2C7E', U'\u023F'},
    {"Kelvin sign, three bytes to one", U'\u212A', U'\u212A', U'k'},
    {"CJK ideograph", U'\u4E00', U'\u4E00', U'\u4E00'},
    {"emoji", U'\U0001F600', U'\U0001F600', U'\U0001F600'},
    {"surrogate", char32_t{0xD800}, char32_t{0xD800}, char32_t{0xD800}},
    {"last code point", char32_t{0x10FFFF}, char32_t{0x10FFFF}, char32_t{0x10FFFF}},
    {"past the last code point", char32_t{0x110000}, char32_t{0x110000}, char32_t{0x110000}},
    {"largest char32_t", char32_t{0xFFFFFFFF}, char32_t{0xFFFFFFFF}, char32_t{0xFFFFFFFF}},
};

TEST(SimpleCaseMapping, MapsEachLetterToItsOtherCase) {
    for (const Letter& letter : kLetters) {
        EXPECT_EQ(SimpleCaseMapping(letter.codePoint, CaseMode::Upper), letter.upper) << letter.what;
        EXPECT_EQ(SimpleCaseMapping(letter.codePoint, CaseMode::Lower), letter.lower) << letter.what;
    }
}

// Counts a surrogate as three bytes, so the sweep below can measure values that have no
// well-formed encoding.
std::size_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

TEST(SimpleCaseMapping, FiftySixMappingsChangeTheLengthAndNoneGrowsBeyondHalf) {
    int lengthChanges = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            const char32_t mapped = SimpleCaseMapping(c, mode);
            // A result must be encodable, that is below 0x110000 and no surrogate. The sweep also
            // passes through the surrogates themselves, which meet this only by mapping to
            // themselves.
            ASSERT_TRUE((mapped < 0x110000 && (mapped < 0xD800 || mapped > 0xDFFF)) || mapped == c) << std::hex << static_cast<unsigned>(c);
            // The bound is checked in whole numbers: two bytes to three gives 6 <= 6 and passes,
            // while one byte to two would give 4 <= 3 and fail.
            const std::size_t from = Utf8Length(c);
            const std::size_t to = Utf8Length(mapped);
            // A block's output is sized at twice its input: no sequence may
            // grow by more than half of itself.
            ASSERT_LE(2 * to, 3 * from) << std::hex << static_cast<unsigned>(c);
            // Counts directions, not letters: a code point whose upper and lower mappings both
            // change the length would add two. A changed case table can therefore fail the exact
            // total while still keeping the bound.
            if (from != to) ++lengthChanges;
        }
    }
    EXPECT_EQ(lengthChanges, 56);
}

// Fields 0, 12 and 13 of each line of UnicodeData.txt.
struct DataLine {
    char32_t codePoint;
    std::string upper;
    std::string lower;
};

// A file that cannot be opened gives an empty vector, which the test below takes as its reason to
// skip.
std::vector<DataLine> ReadUnicodeData(const char* path) {
    std::vector<DataLine> lines;
    std::ifstream data(path);
    for (std::string line; std::getline(data, line);) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, ';');) fields.push_back(field);
        // getline yields no field after a final ';', so a line whose last field is empty splits
        // into one field too few. Padding keeps fields 12 and 13 readable however short the line
        // is.
        fields.resize(15);
        lines.push_back({static_cast<char32_t>(std::stoul(fields[0], nullptr, 16)), fields[12], fields[13]});
    }
    return lines;
}

TEST(SimpleCaseMapping, AgreesWithUnicodeDataForEveryCodePoint) {
    const std::vector<DataLine> lines = ReadUnicodeData(TOVRUN_UNICODE_DATA);
    if (lines.empty()) GTEST_SKIP() << TOVRUN_UNICODE_DATA << " cannot be read (Debian's unicode-data installs it)";
    // Index of the first line not yet matched. It moves only when the sweep reaches that line's
    // code point, so the lines have to be in ascending order.
    std::size_t next = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        // A code point with no line of its own, or with an empty field, is expected to map to
        // itself.
        char32_t upper = c;
        char32_t lower = c;
        if (next < lines.size() && lines[next].codePoint == c) {
            if (!lines[next].upper.empty()) upper = static_cast<char32_t>(std::stoul(lines[next].upper, nullptr, 16));
            if (!lines[next].lower.empty()) lower = static_cast<char32_t>(std::stoul(lines[next].lower, nullptr, 16));
            ++next;
        }
        ASSERT_EQ(SimpleCaseMapping(c, CaseMode::Upper), upper) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(SimpleCaseMapping(c, CaseMode::Lower), lower) << std::hex << static_cast<unsigned>(c);
    }
    // A line out of order or a duplicate would hold `next` back, and later lines would go
    // uncompared; this shows that each line was used.
    EXPECT_EQ(next, lines.size());
}

}  // namespace
