#include "convert/convert_line.h"

#include <array>
#include <cstddef>

namespace {

struct CasePair {
    unsigned char upper;
    unsigned char lower;
};

// The letters of code page 1251 outside A-Z and А-Я whose other case is in the
// code page too. The micro sign 0xB5 is not among them: its capital is not.
constexpr CasePair kOtherPairs[] = {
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

using CaseTable = std::array<unsigned char, 256>;

consteval CaseTable MakeTable(CaseMode mode) {
    CaseTable table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) table[byte] = static_cast<unsigned char>(byte);

    auto pair = [&](unsigned upper, unsigned lower) {
        if (mode == CaseMode::Upper) {
            table[lower] = static_cast<unsigned char>(upper);
        } else {
            table[upper] = static_cast<unsigned char>(lower);
        }
    };
    // A-Z and А-Я: the small letter is the capital plus 0x20.
    for (unsigned upper = 'A'; upper <= 'Z'; ++upper) pair(upper, upper + 0x20);
    for (unsigned upper = 0xC0; upper <= 0xDF; ++upper) pair(upper, upper + 0x20);
    for (const CasePair& other : kOtherPairs) pair(other.upper, other.lower);
    return table;
}

constexpr CaseTable kToUpper = MakeTable(CaseMode::Upper);
constexpr CaseTable kToLower = MakeTable(CaseMode::Lower);

}  // namespace

void ConvertLine(std::span<const char> line, std::span<char> converted, CaseMode mode) {
    const CaseTable& table = mode == CaseMode::Upper ? kToUpper : kToLower;
    for (std::size_t i = 0; i < line.size(); ++i) {
        converted[i] = static_cast<char>(table[static_cast<unsigned char>(line[i])]);
    }
}
