#include "convert/convert_line.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cwctype>
#include <optional>
#include <string>

#include "cmdline/cp1251_literal.h"
#include "cp1251_converter.h"

namespace {

// What the C library makes of a code page 1251 byte: iconv gives the Unicode
// character it stands for, towupper/towlower its other case, and iconv again
// the byte of that, if the code page has one.
class LibraryCaseOracle {
public:
    LibraryCaseOracle()
        : previousLocale_(std::setlocale(LC_CTYPE, nullptr)),
          decode_(iconv_open("WCHAR_T", "CP1251")),
          encode_(iconv_open("CP1251", "WCHAR_T")) {
        EXPECT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
        EXPECT_NE(decode_, kFailed);
        EXPECT_NE(encode_, kFailed);
    }
    ~LibraryCaseOracle() {
        iconv_close(decode_);
        iconv_close(encode_);
        std::setlocale(LC_CTYPE, previousLocale_.c_str());
    }

    unsigned char Convert(unsigned char byte, CaseMode mode) const {
        const std::optional<wchar_t> character = Decode(byte);
        if (!character) return byte;
        const auto other = static_cast<wchar_t>(mode == CaseMode::Upper ? std::towupper(static_cast<wint_t>(*character))
                                                                         : std::towlower(static_cast<wint_t>(*character)));
        return Encode(other).value_or(byte);
    }

private:
    static inline const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);

    std::optional<wchar_t> Decode(unsigned char byte) const {
        char in = static_cast<char>(byte);
        wchar_t character;
        char* inPtr = &in;
        char* outPtr = reinterpret_cast<char*>(&character);
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof character;
        if (iconv(decode_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
        return character;
    }

    std::optional<unsigned char> Encode(wchar_t character) const {
        char out;
        char* inPtr = reinterpret_cast<char*>(&character);
        char* outPtr = &out;
        std::size_t inLeft = sizeof character;
        std::size_t outLeft = 1;
        if (iconv(encode_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
        return static_cast<unsigned char>(out);
    }

    std::string previousLocale_;
    iconv_t decode_;
    iconv_t encode_;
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
