#include "convert/convert_line.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <array>
#include <clocale>
#include <cwctype>
#include <optional>
#include <string>

#include "cmdline/cp1251_literal.h"
#include "convert/kernel_sets.h"
#include "cp1251_converter.h"

namespace {

// What the system makes of a code page 1251 byte: the Unicode character it
// stands for, that character's other case (towupper/towlower of the C
// library in C.UTF-8, or on Windows LCMapStringEx in the invariant
// locale), and the byte of that, if the code page has one.
class LibraryCaseOracle {
public:
#ifdef _WIN32
    unsigned char Convert(unsigned char byte, CaseMode mode) const {
        const std::optional<wchar_t> character = DecodeCp1251(byte);
        if (!character) return byte;
        wchar_t other = *character;
        EXPECT_EQ(::LCMapStringEx(LOCALE_NAME_INVARIANT, mode == CaseMode::Upper ? LCMAP_UPPERCASE : LCMAP_LOWERCASE,
                                  &*character, 1, &other, 1, nullptr, nullptr, 0),
                  1);
        return EncodeCp1251(other).value_or(byte);
    }
#else
    LibraryCaseOracle() : previousLocale_(std::setlocale(LC_CTYPE, nullptr)) {
        EXPECT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    ~LibraryCaseOracle() { std::setlocale(LC_CTYPE, previousLocale_.c_str()); }

    unsigned char Convert(unsigned char byte, CaseMode mode) const {
        const std::optional<wchar_t> character = DecodeCp1251(byte);
        if (!character) return byte;
        const auto other = static_cast<wchar_t>(mode == CaseMode::Upper ? std::towupper(static_cast<wint_t>(*character))
                                                                         : std::towlower(static_cast<wint_t>(*character)));
        return EncodeCp1251(other).value_or(byte);
    }

private:
    std::string previousLocale_;
#endif
};

std::string Converted(std::string_view line, CaseMode mode) {
    std::string result(line.size(), '\0');
    ConvertLine(line, result, mode);
    return result;
}

TEST(ConvertLine, AgreesWithTheCLibraryOnEveryByte) {
    if (!LibraryConvertsCp1251()) GTEST_SKIP() << kNoCp1251Converter;
    const LibraryCaseOracle oracle;
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);

    for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
        const std::string converted = Converted(everyByte, mode);
        ASSERT_EQ(converted.size(), everyByte.size());
        for (int byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte
                                            << (mode == CaseMode::Upper ? " to upper" : " to lower"));
            EXPECT_EQ(static_cast<unsigned char>(converted[byte]), oracle.Convert(static_cast<unsigned char>(byte), mode));
        }
    }
}

// The 73 letters that code page 1251 has in both cases, each capital above
// its small letter: A-Z, А-Я, and Ђ Ѓ Љ Њ Ќ Ћ Џ Ў Ј Ґ Ё Є Ї І Ѕ.
constexpr std::string_view kCapitals =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
    "\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF"
    "\x80\x81\x8A\x8C\x8D\x8E\x8F\xA1\xA3\xA5\xA8\xAA\xAF\xB2\xBD";
constexpr std::string_view kSmalls =
    "abcdefghijklmnopqrstuvwxyz"
    "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"
    "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF"
    "\x90\x83\x9A\x9C\x9D\x9E\x9F\xA2\xBC\xB4\xB8\xBA\xBF\xB3\xBE";
static_assert(kCapitals.size() == 73 && kSmalls.size() == 73);

// Every byte as the pairs above map it; every other byte (the micro sign
// 0xB5 among them) stays as it is.
std::array<unsigned char, 256> ExpectedCase(CaseMode mode) {
    std::array<unsigned char, 256> expected{};
    for (std::size_t byte = 0; byte < expected.size(); ++byte) expected[byte] = static_cast<unsigned char>(byte);
    for (std::size_t i = 0; i < kCapitals.size(); ++i) {
        const auto capital = static_cast<unsigned char>(kCapitals[i]);
        const auto small = static_cast<unsigned char>(kSmalls[i]);
        if (mode == CaseMode::Upper) {
            expected[small] = capital;
        } else {
            expected[capital] = small;
        }
    }
    return expected;
}

// Held to the pairs written out above, so that a changed pair fails here
// too where the C library has no code page 1251 to compare with.
TEST(ConvertLine, MapsEachCasePairAndNothingElseInEveryKernelSet) {
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
    // Twice over, so that each byte is tried at every place of a vector step.
    const std::string twice = everyByte + everyByte;
    for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
        SCOPED_TRACE(mode == CaseMode::Upper ? "to upper" : "to lower");
        const std::array<unsigned char, 256> expected = ExpectedCase(mode);
        const std::string converted = Converted(everyByte, mode);
        for (int byte = 0; byte < 256; ++byte) {
            EXPECT_EQ(static_cast<unsigned char>(converted[byte]), expected[byte]) << "byte 0x" << std::hex << byte;
        }

        for (const KernelSet& kernel : UsableKernelSets()) {
            for (std::size_t start = 0; start < 64; ++start) {
                const std::string_view in = std::string_view(twice).substr(start, 256);
                std::string wanted;
                for (const char byte : in) {
                    // The block kernels put a CR before an LF that has none.
                    if (byte == '\n') wanted += '\r';
                    wanted += static_cast<char>(expected[static_cast<unsigned char>(byte)]);
                }
                std::string out(2 * in.size(), '\0');
                out.resize(kernel.convert(in, out, mode, false).written);
                ASSERT_EQ(out, wanted) << kernel.name << ", from byte " << start;
            }
        }
    }
}

TEST(ConvertLine, ConvertsLatinAndCyrillicAndLeavesTheRest) {
    constexpr std::string_view kMixed = cp1251<"Съешь же ещё этих мягких French булок, 1-2-3!\tЁлка\r">;
    EXPECT_EQ(Converted(kMixed, CaseMode::Upper), cp1251<"СЪЕШЬ ЖЕ ЕЩЁ ЭТИХ МЯГКИХ FRENCH БУЛОК, 1-2-3!\tЁЛКА\r">);
    EXPECT_EQ(Converted(kMixed, CaseMode::Lower), cp1251<"съешь же ещё этих мягких french булок, 1-2-3!\tёлка\r">);
    EXPECT_EQ(Converted("", CaseMode::Upper), "");
}

TEST(ConvertLine, MayConvertInPlace) {
    std::string line(cp1251<"Ёж и Tree">);
    ConvertLine(line, line, CaseMode::Upper);
    EXPECT_EQ(line, cp1251<"ЁЖ И TREE">);
}

}  // namespace
