#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The tool speaks code page 1251, but its texts are kept as readable UTF-8 in
// the source: cp1251<"Файл не найден!"> is the text's code page 1251 bytes,
// made at compile time. The texts need only ASCII and the Russian alphabet;
// any other character stops the build.
template <std::size_t N>
struct Cp1251Literal {
    consteval Cp1251Literal(const char (&utf8)[N]) {
        for (std::size_t i = 0; i + 1 < N;) {
            const auto lead = static_cast<unsigned char>(utf8[i]);
            if (lead < 0x80) {
                bytes[size++] = utf8[i++];
                continue;
            }
            if ((lead & 0xE0) != 0xC0 || i + 2 >= N) throw "only one- and two-byte UTF-8 characters are supported";
            const char32_t code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            bytes[size++] = static_cast<char>(FromUnicode(code));
            i += 2;
        }
    }

    static consteval unsigned char FromUnicode(char32_t code) {
        if (code >= U'А' && code <= U'я') return static_cast<unsigned char>(0xC0 + (code - U'А'));
        if (code == U'Ё') return 0xA8;
        if (code == U'ё') return 0xB8;
        throw "character outside the Russian alphabet";
    }

    // Public, as a class used as a template argument must be.
    std::array<char, N> bytes{};
    std::size_t size = 0;
};

template <Cp1251Literal text>
inline constexpr std::string_view cp1251{text.bytes.data(), text.size};
