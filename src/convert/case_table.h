#pragma once

#include <array>
#include <cstddef>

// The case a run converts to; each has a table below.
enum class CaseMode { Upper, Lower };

// The case of every byte of code page 1251: a table that starts as the
// identity and gets the 73 letter pairs the code page holds in both cases.
namespace case_table {

struct CasePair {
    unsigned char upper;
    unsigned char lower;
};

// The letters outside A-Z and А-Я whose other case is in the code page too.
// The micro sign 0xB5 is not among them: its capital is not.
inline constexpr CasePair kOtherPairs[] = {
    {0x80, 0x90},  // Ђ ђ
    {0x81, 0x83},  // Ѓ ѓ
    {0x8A, 0x9A},  // Љ љ
    {0x8C, 0x9C},  // Њ њ
    {0x8D, 0x9D},  // Ќ ќ
    {0x8E, 0x9E},  // Ћ ћ
    {0x8F, 0x9F},  // Џ џ
    {0xA1, 0xA2},  // Ў ў
    {0xA3, 0xBC},  // Ј ј
    {0xA5, 0xB4},  // Ґ ґ
    {0xA8, 0xB8},  // Ё ё
    {0xAA, 0xBA},  // Є є
    {0xAF, 0xBF},  // Ї ї
    {0xB2, 0xB3},  // І і
    {0xBD, 0xBE},  // Ѕ ѕ
};

// A-Z and А-Я: the small letter is the capital plus 0x20.
inline constexpr unsigned char kLatinCapitals = 'A';
inline constexpr std::size_t kLatinLetters = 26;
inline constexpr unsigned char kCyrillicCapitals = 0xC0;
inline constexpr std::size_t kCyrillicLetters = 32;
inline constexpr unsigned char kSmallOffset = 0x20;

using Table = std::array<unsigned char, 256>;

consteval Table Make(CaseMode mode) {
    Table table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) table[byte] = static_cast<unsigned char>(byte);

    auto pair = [&](unsigned upper, unsigned lower) {
        if (mode == CaseMode::Upper) {
            table[lower] = static_cast<unsigned char>(upper);
        } else {
            table[upper] = static_cast<unsigned char>(lower);
        }
    };
    for (unsigned i = 0; i < kLatinLetters; ++i) pair(kLatinCapitals + i, kLatinCapitals + i + kSmallOffset);
    for (unsigned i = 0; i < kCyrillicLetters; ++i) pair(kCyrillicCapitals + i, kCyrillicCapitals + i + kSmallOffset);
    for (const CasePair& other : kOtherPairs) pair(other.upper, other.lower);
    return table;
}

inline constexpr Table kToUpper = Make(CaseMode::Upper);
inline constexpr Table kToLower = Make(CaseMode::Lower);

constexpr const Table& For(CaseMode mode) { return mode == CaseMode::Upper ? kToUpper : kToLower; }

}  // namespace case_table
