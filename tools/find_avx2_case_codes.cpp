// Finds the nibble codes of the AVX2 case map for the case table, and prints
// them as src/convert/avx2_case_codes.h states them. With --check, says
// whether the codes there are the ones found, and fails when they are not.
//
// The 15 case pairs outside A-Z and А-Я lie in the rows 0x8_ to 0xB_. A byte
// there is moved by offsets[rowCode & columnCode], so codes are wanted under
// which every two bytes that get one code need the same move, and the bytes
// with code 0 (every byte outside those rows, too) need none. The search
// tries the row codes in order and, for each, chooses the column codes one
// column at a time, going back when a column fits no code.
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

#include "convert/avx2_case_codes.h"
#include "convert/case_table.h"

namespace {

constexpr unsigned kFirstByte = 0x80;
constexpr unsigned kRows = 4;
constexpr unsigned kColumns = 16;
constexpr int kFree = -1;  // an offset no byte has asked for yet

using Offsets = std::array<int, 16>;

// Gives the bytes of `column` their codes under `rows` and `columnCode`, in
// `offsets`; false when one of them needs another move than its code has.
bool Fits(const std::array<unsigned char, 64>& moves, const std::array<unsigned char, kRows>& rows, unsigned column,
          unsigned columnCode, Offsets& offsets) {
    for (unsigned row = 0; row < kRows; ++row) {
        const unsigned code = rows[row] & columnCode;
        const int move = moves[16 * row + column];
        if (offsets[code] == kFree) offsets[code] = move;
        if (offsets[code] != move) return false;
    }
    return true;
}

std::optional<NibbleCodes> Find(const case_table::Table& table) {
    std::array<unsigned char, 64> moves{};
    for (unsigned byte = 0; byte < moves.size(); ++byte) {
        moves[byte] = static_cast<unsigned char>(table[kFirstByte + byte] - (kFirstByte + byte));
    }
    NibbleCodes codes{};
    for (unsigned tried = 0; tried < 15 * 15 * 15 * 15; ++tried) {
        for (unsigned row = 0, rest = tried; row < kRows; ++row, rest /= 15) {
            codes.rows[kRows - 1 - row] = static_cast<unsigned char>(1 + rest % 15);
        }
        // offsetsBefore[c]: the offsets asked for by the columns before c.
        std::array<Offsets, kColumns + 1> offsetsBefore{};
        offsetsBefore[0].fill(kFree);
        offsetsBefore[0][0] = 0;
        std::array<int, kColumns> choice;
        choice.fill(-1);
        for (int column = 0; column >= 0;) {
            if (column == static_cast<int>(kColumns)) return codes;
            int code = choice[column] + 1;
            for (; code < 16; ++code) {
                offsetsBefore[column + 1] = offsetsBefore[column];
                if (Fits(moves, codes.rows, column, code, offsetsBefore[column + 1])) break;
            }
            if (code == 16) {
                choice[column--] = -1;
                continue;
            }
            choice[column] = code;
            codes.columns[column] = static_cast<unsigned char>(code);
            ++column;
        }
    }
    return std::nullopt;
}

void Print(const char* name, const NibbleCodes& codes) {
    std::printf("inline constexpr NibbleCodes %s = {{", name);
    for (unsigned row = 0; row < kRows; ++row) std::printf("%s%u", row ? ", " : "", codes.rows[row]);
    std::printf("}, {");
    for (unsigned column = 0; column < kColumns; ++column) std::printf("%s%u", column ? ", " : "", codes.columns[column]);
    std::printf("}};\n");
}

bool operator==(const NibbleCodes& a, const NibbleCodes& b) { return a.rows == b.rows && a.columns == b.columns; }

}  // namespace

int main(int argc, char* argv[]) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    const std::optional<NibbleCodes> upper = Find(case_table::kToUpper);
    const std::optional<NibbleCodes> lower = Find(case_table::kToLower);
    if (!upper || !lower) {
        std::puts("no nibble codes fit the case table: the AVX2 map needs another scheme");
        return 1;
    }
    Print("kUpperCaseCodes", *upper);
    Print("kLowerCaseCodes", *lower);
    if (!check) return 0;
    if (*upper == kUpperCaseCodes && *lower == kLowerCaseCodes) {
        std::puts("src/convert/avx2_case_codes.h holds these codes");
        return 0;
    }
    std::puts("src/convert/avx2_case_codes.h holds other codes: put these there");
    return 1;
}
