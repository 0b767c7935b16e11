#pragma once

#include <cstdint>

#include "convert/case_table.h"
#include "convert/unicode_case_table.inc"

// Unicode's simple case mapping (UnicodeData.txt, fields 12 and 13) of
// `codePoint` to the case `mode` asks for; the code point itself where it
// has none. Special casing is never applied: every code point maps to one.
// A constant expression, so that the kernels' tables are made from it when
// the tool is built.
constexpr char32_t SimpleCaseMapping(char32_t codePoint, CaseMode mode) {
    using namespace unicode_case_table;
    if (codePoint >= kEnd) return codePoint;
    const unsigned row = kRowOfBlock[codePoint >> kBlockBits];
    const Deltas& deltas = kDeltas[kDeltasOf[row][codePoint & ((1U << kBlockBits) - 1)]];
    const std::int32_t delta = mode == CaseMode::Upper ? deltas.upper : deltas.lower;
    return static_cast<char32_t>(static_cast<std::int32_t>(codePoint) + delta);
}
