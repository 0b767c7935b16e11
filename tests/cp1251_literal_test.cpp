#include "cmdline/cp1251_literal.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <string_view>

#include "cp1251_converter.h"

namespace {

std::string Utf8ToCp1251(std::string utf8) {
    iconv_t converter = iconv_open("CP1251", "UTF-8");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
    std::string result(utf8.size(), '\0');
    char* in = utf8.data();
    char* out = result.data();
    std::size_t inLeft = utf8.size();
    std::size_t outLeft = result.size();
    EXPECT_NE(iconv(converter, &in, &inLeft, &out, &outLeft), static_cast<std::size_t>(-1));
    iconv_close(converter);
    result.resize(result.size() - outLeft);
    return result;
}

TEST(Cp1251Literal, GivesTheBytesIconvGives) {
    if (!LibraryConvertsCp1251()) GTEST_SKIP() << kNoCp1251Converter;
    constexpr std::string_view kText =
        "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ абвгдеёжзийклмнопрстуфхцчшщъыьэюя\t -H|L [x] 0..9!";
    EXPECT_EQ(cp1251<"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ абвгдеёжзийклмнопрстуфхцчшщъыьэюя\t -H|L [x] 0..9!">,
              Utf8ToCp1251(std::string(kText)));
}

}  // namespace
