#include <gtest/gtest.h>

#include <string>

#include "cmdline/cp1251_literal.h"
#include "platform/windows/text_encoding.h"

namespace {

struct Name {
    std::wstring utf16;
    std::string cp1251;
};

// Each character that code page 1251 lacks is one '?', however much a
// letter it has looks like it; what it has is kept.
TEST(Cp1251FromUtf16, PutsAQuestionMarkForEachCharacterTheCodePageLacks) {
    const Name names[] = {
        {L"\u00FCber\u0142\u00E9\u221E\u015D.txt", "?ber????.txt"},  // überłé∞ŝ.txt
        {L"\u0451\u043B\u043A\u0430 \u2116 1.txt", std::string(cp1251<"ёлка">) + " \xB9 1.txt"},  // № is 0xB9
        {L"caf\u00E9 \u00AB\u00BB.txt", "caf? \xAB\xBB.txt"},  // « and » are in the code page
        {L"x\xD800.txt", "x?.txt"},  // a lone surrogate is no character at all
        {L"", ""},
    };
    for (const Name& name : names) {
        EXPECT_EQ(Cp1251FromUtf16(name.utf16), name.cp1251) << name.cp1251;
    }
}

// Every character comes out as its UTF-8, one outside the Basic
// Multilingual Plane (a surrogate pair) as four bytes; a lone surrogate,
// which no UTF-8 can hold, as U+FFFD.
TEST(Utf8FromUtf16, WritesEachCharacterAsItsUtf8) {
    const struct {
        std::wstring utf16;
        std::string utf8;
    } names[] = {
        {L"\u00FCber\u0451\u6587.txt", "\xC3\xBC" "ber\xD1\x91\xE6\x96\x87.txt"},  // überё文.txt
        {L"\U0001F600 1.txt", "\xF0\x9F\x98\x80 1.txt"},
        {L"x\xD800.txt", "x\xEF\xBF\xBD.txt"},
        {L"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a pair the wrong way round is none
        {L"", ""},
    };
    for (const auto& name : names) {
        EXPECT_EQ(Utf8FromUtf16(name.utf16), name.utf8) << name.utf8;
    }
}

}  // namespace
