/*
 * Checks that the kernels' UTF-8 conversion changes case just as their code page 1251 conversion
 * does. The tests build code page 1251 text, send it through convert directly and through
 * convertUtf8 after recoding it with kUpperHalf, and compare the two results as UTF-8, the micro
 * sign apart. The recoding rests on the table written out here, not on a system converter, so no
 * test has to skip for want of one. The suite runs once per kernel set, and byte 0x98 is left out
 * throughout.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "kernel_set_test.h"
#include "utf8_reference.h"

namespace {

// The code points of code page 1251's upper half, 0x80 to 0xFF; 0x98 holds
// no character (0 here). The lower half is ASCII.
constexpr char32_t kUpperHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0: А-Я
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0: а-я
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr unsigned char kNoCharacter = 0x98;
constexpr unsigned char kMicroSign = 0xB5;

// Bytes below 0x80 are their own code points; the rest index the table from 0x80, so 0xC0 reads
// entry 64, U+0410.
char32_t CodePoint(unsigned char byte) { return byte < 0x80 ? byte : kUpperHalf[byte - 0x80]; }

// Code page 1251 text as UTF-8; every byte of it must hold a character.
std::string AsUtf8(std::string_view cp1251) {
    std::string utf8;
    for (const char byte : cp1251) utf8 += utf8_reference::Encode(CodePoint(static_cast<unsigned char>(byte)));
    return utf8;
}

std::string Convert(decltype(KernelSet::convert) kernel, std::string_view in, CaseMode mode) {
    // Room for two output bytes per input byte; the resize below cuts the buffer to the count the
    // kernel reports.
    std::vector<char> out(2 * in.size());
    out.resize(kernel(in, out, mode, false).written);
    return {out.begin(), out.end()};
}

class Cp1251EquivalenceTest : public KernelSetTest {};

TEST_P(Cp1251EquivalenceTest, EveryCharacterGetsTheCaseItGetsInCodePage1251) {
    const KernelSet& kernel = GetParam();
    for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
        // The counter is wider than a byte: an unsigned char would wrap from 255 to 0 and never
        // end the loop.
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (byte == kNoCharacter) continue;
            const std::string cp1251(1, static_cast<char>(byte));
            const std::string converted = Convert(kernel.convertUtf8, AsUtf8(cp1251), mode);
            if (byte == kMicroSign && mode == CaseMode::Upper) {
                // Unicode's capital of µ is Greek Μ, which code page 1251
                // does not hold, and so keeps µ as it is.
                EXPECT_EQ(converted, "\xCE\x9C") << kernel.name;
                EXPECT_EQ(Convert(kernel.convert, cp1251, mode), cp1251) << kernel.name;
                // The comparison below would fail for this byte: CE 9C on the UTF-8 side against
                // C2 B5 from the unchanged byte.
                continue;
            }
            EXPECT_EQ(converted, AsUtf8(Convert(kernel.convert, cp1251, mode)))
                << kernel.name << ", byte 0x" << std::hex << byte << (mode == CaseMode::Upper ? ", -H" : ", -L");
        }
    }
}

// The test above converts one character per call; this one puts 254 of them, one to three UTF-8
// bytes long, into a single call. The micro sign is left out because one text serves both modes;
// its lower case is covered above.
TEST_P(Cp1251EquivalenceTest, AllCharactersInOneTextGetTheCaseTheyGetInCodePage1251) {
    const KernelSet& kernel = GetParam();
    std::string cp1251;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (byte != kNoCharacter && byte != kMicroSign) cp1251 += static_cast<char>(byte);
    }
    for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
        EXPECT_EQ(Convert(kernel.convertUtf8, AsUtf8(cp1251), mode), AsUtf8(Convert(kernel.convert, cp1251, mode)))
            << kernel.name;
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, Cp1251EquivalenceTest, testing::ValuesIn(KernelSetsUnderTest()), KernelSetName);

}  // namespace
