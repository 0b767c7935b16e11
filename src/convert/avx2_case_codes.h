#pragma once

#include <array>

// The nibble codes of the AVX2 case map (see convert_block_avx2.cpp): for
// each of the rows 0x8_ to 0xB_ a code, for each low nibble a code, such that
// rowCode & columnCode picks one offset per byte. Made from the case table by
// find_avx2_case_codes, a program of the test build made from
// tools/find_avx2_case_codes.cpp: the first codes its search finds. A test
// runs it with --check, so they still are.
struct NibbleCodes {
    std::array<unsigned char, 4> rows;
    std::array<unsigned char, 16> columns;
};

inline constexpr NibbleCodes kUpperCaseCodes = {{3, 5, 9, 14}, {12, 0, 9, 7, 10, 0, 0, 0, 5, 0, 4, 0, 14, 12, 6, 4}};
inline constexpr NibbleCodes kLowerCaseCodes = {{3, 1, 15, 5}, {10, 7, 12, 8, 0, 9, 0, 0, 13, 0, 2, 0, 10, 6, 10, 2}};
