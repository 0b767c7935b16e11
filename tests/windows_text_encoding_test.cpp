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

}  // namespace
