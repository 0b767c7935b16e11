/*
 * Checks that a cp1251 literal, given its text as a template argument, holds the bytes the
 * system's converter makes of the same text at run time.
 */
#include "cmdline/cp1251_literal.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cp1251_converter.h"

namespace {

TEST(Cp1251Literal, GivesTheBytesTheSystemGives) {
    if (!LibraryConvertsCp1251()) GTEST_SKIP() << kNoCp1251Converter;
    constexpr std::string_view kText =
        "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ абвгдеёжзийклмнопрстуфхцчшщъыьэюя\t -H|L [x] 0..9!";
    EXPECT_EQ(cp1251<"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ абвгдеёжзийклмнопрстуфхцчшщъыьэюя\t -H|L [x] 0..9!">,
              Utf8ToCp1251(std::string(kText)));
}

}  // namespace
