#include "platform/console.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#endif

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cp1251_literal.h"
#include "console_on_pipe.h"
#include "cp1251_converter.h"
#include "file_name_literal.h"

namespace {

// The UTF-8 form of a character of the Basic Multilingual Plane.
std::string Utf8Of(wchar_t character) {
    const auto code = static_cast<unsigned>(character);
    if (code < 0x80) return std::string(1, static_cast<char>(code));
    if (code < 0x800) return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
    return {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
            static_cast<char>(0x80 | (code & 0x3F))};
}

// Until UseUtf8, a file or a pipe gets everything as it came: the tool's
// texts and the file's in code page 1251.
TEST(ConsoleOnPipe, WritesCp1251AsItIsUntilUtf8IsUsed) {
    const PrintedOnPipe printed = PrintOnPipe([](Console& console) {
        console.WriteText(cp1251<"Размер файла: ">);
        console.WriteFileText(cp1251<"ёлка\n">);
        console.WriteName(FILE_NAME("a.txt"));
    });
    EXPECT_TRUE(printed.closed);
    EXPECT_EQ(printed.text, std::string(cp1251<"Размер файла: ёлка\n">) + "a.txt");
}

// After UseUtf8 the labels go out in UTF-8, and the file's text byte for
// byte, ill-formed bytes and a sequence cut between two pieces included.
TEST(ConsoleOnPipe, WritesUtf8AfterUseUtf8) {
    const PrintedOnPipe printed = PrintOnPipe([](Console& console) {
        console.UseUtf8();
        console.WriteText(cp1251<"    Выходной файл: ">);
        console.WriteName(FILE_NAME("out_a.txt"));
        console.WriteText(cp1251<"\n     Размер файла: 12Б\n">);
        console.WriteFileText("\xD0\xAF \xE2\x82");
        console.WriteFileText("\xAC \x80\xC0\xAF\xED\xA0\x80 \xF0\x9F");
    });
    EXPECT_TRUE(printed.closed);
    EXPECT_EQ(printed.text, "    Выходной файл: out_a.txt\n     Размер файла: 12Б\n"
                            "\xD0\xAF \xE2\x82\xAC \x80\xC0\xAF\xED\xA0\x80 \xF0\x9F");
}

// Every character of code page 1251 comes out as the system's own converter
// makes it UTF-8; 0x98, which the code page leaves empty, as '?'.
TEST(ConsoleOnPipe, TurnsEveryCp1251CharacterIntoItsUtf8) {
    if (!LibraryConvertsCp1251()) GTEST_SKIP() << kNoCp1251Converter;
    std::string all;
    std::string expected;
    for (unsigned byte = 1; byte <= 0xFF; ++byte) {
        all += static_cast<char>(byte);
        if (byte == 0x98) {
            expected += '?';
            continue;
        }
        const std::optional<wchar_t> character = DecodeCp1251(static_cast<unsigned char>(byte));
        ASSERT_TRUE(character) << byte;
        expected += Utf8Of(*character);
    }
    const PrintedOnPipe printed = PrintOnPipe([&](Console& console) {
        console.UseUtf8();
        console.WriteText(all);
    });
    EXPECT_TRUE(printed.closed);
    EXPECT_EQ(printed.text, expected);
}

#ifdef _WIN32
// A name's UTF-16 goes into a pipe as UTF-8 once the text is UTF-8, where
// it was code page 1251 with '?' for what that lacks.
TEST(ConsoleOnPipe, WritesANameInTheRunsEncoding) {
    const struct {
        bool utf8;
        std::wstring name;
        std::string written;
    } cases[] = {
        {false, L"\u6587\u6863\u0451.txt", "??" + std::string(cp1251<"ё.txt">)},
        {true, L"\u6587\u6863\u0451.txt", "文档ё.txt"},
        {true, L"\U0001F600.txt", "\xF0\x9F\x98\x80.txt"},
        {true, L"x\xD800.txt", "x\xEF\xBF\xBD.txt"},  // a lone surrogate is U+FFFD
    };
    for (const auto& c : cases) {
        const PrintedOnPipe printed = PrintOnPipe([&](Console& console) {
            if (c.utf8) console.UseUtf8();
            console.WriteName(c.name);
        });
        EXPECT_TRUE(printed.closed);
        EXPECT_EQ(printed.text, c.written);
    }
}
#else
// A name is bytes on POSIX systems, in UTF-8 mode as in code page 1251.
TEST(ConsoleOnPipe, WritesANameAsItIsAfterUseUtf8) {
    const PrintedOnPipe printed = PrintOnPipe([](Console& console) {
        console.UseUtf8();
        console.WriteName("\xE8\xD1\x91.txt");
    });
    EXPECT_TRUE(printed.closed);
    EXPECT_EQ(printed.text, "\xE8\xD1\x91.txt");
}

// What a Console on a raw pseudo-terminal showed, the locale's character
// set being that of `lang`; empty when no terminal could be made.
std::optional<std::string> ShownOnTerminal(const char* lang, const std::function<void(Console&)>& print) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return std::nullopt;
    const FileHandle terminal(master);
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) return std::nullopt;
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return std::nullopt;
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::setenv("LC_ALL", lang, 1);
    {
        Console console{FileHandle(slave)};
        print(console);
        EXPECT_TRUE(console.Close());
    }
    ::unsetenv("LC_ALL");
    std::setlocale(LC_CTYPE, "C");
    std::string shown;
    char buffer[256];
    // Once the terminal's other end is closed, its reads end in EIO.
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(got));
    return shown;
}

// On a terminal the UTF-8 text of the file is shown in the locale's
// character set, a sequence cut anywhere between two pieces as if whole;
// '?' for a character the terminal lacks, and for each byte of what is no
// sequence, or of one that nothing completed.
TEST(ConsoleOnTerminal, ShowsUtf8TextCutAnywhereInTheLocalesCharacterSet) {
    const std::string text = "a\xD1\x91\xE2\x82\xAC\xF0\x9F\x98\x80z";  // aё€😀z
    const struct {
        const char* lang;
        std::string shown;
    } locales[] = {{"C.UTF-8", text}, {"C", "a???z"}};
    for (const auto& locale : locales) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << locale.lang << ", cut at " << cut);
            const std::optional<std::string> shown = ShownOnTerminal(locale.lang, [&](Console& console) {
                console.UseUtf8();
                console.WriteFileText(std::string_view(text).substr(0, cut));
                console.WriteFileText(std::string_view(text).substr(cut));
            });
            ASSERT_TRUE(shown) << "no pseudo-terminal";
            EXPECT_EQ(*shown, locale.shown);
        }
    }
}

TEST(ConsoleOnTerminal, ShowsEachByteOfIllFormedUtf8AsAQuestionMark) {
    const struct {
        std::string_view what;
        std::vector<std::string_view> pieces;
        std::string shown;
    } cases[] = {
        {"a stray continuation", {"a\x80z"}, "a?z"},
        {"an overlong form", {"\xC0\xAFz"}, "??z"},
        {"a surrogate", {"\xED\xA0\x80z"}, "???z"},
        {"a sequence cut by a line end", {"\xE2\x82", "\nz"}, "??\nz"},
        {"an open sequence at the end", {"z\xF0\x9F\x98"}, "z???"},
        // A label after the file's text cannot complete what was held back.
        {"an open sequence before a label", {"z\xD1", "@label"}, "z?label"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> shown = ShownOnTerminal("C.UTF-8", [&](Console& console) {
            console.UseUtf8();
            for (const std::string_view piece : c.pieces) {
                if (piece.starts_with('@')) {
                    console.WriteText(piece.substr(1));
                } else {
                    console.WriteFileText(piece);
                }
            }
        });
        ASSERT_TRUE(shown) << "no pseudo-terminal";
        EXPECT_EQ(*shown, c.shown);
    }
}

// The tool's own texts stay code page 1251, shown in the locale's
// character set, before and after UseUtf8.
TEST(ConsoleOnTerminal, ShowsTheToolsTextsAsBeforeAfterUseUtf8) {
    if (!LibraryConvertsCp1251()) GTEST_SKIP() << kNoCp1251Converter;
    const std::optional<std::string> shown = ShownOnTerminal("C.UTF-8", [](Console& console) {
        console.WriteText(cp1251<"Строк: ">);
        console.UseUtf8();
        console.WriteText(cp1251<"Размер: ">);
        console.WriteFileText("ё");
    });
    ASSERT_TRUE(shown) << "no pseudo-terminal";
    EXPECT_EQ(*shown, "Строк: Размер: ё");
}
#endif

}  // namespace
