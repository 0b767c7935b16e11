/*
 * Maps a code point's case through three table lookups, block to row to delta pair, then adds the
 * chosen delta.
 */
#include "convert/unicode_case.h"

#include <cstdint>

#include "convert/unicode_case_table.inc"

char32_t SimpleCaseMapping(char32_t codePoint, CaseMode mode) {
    using namespace unicode_case_table;
    if (codePoint >= kEnd) return codePoint;
    const unsigned row = kRowOfBlock[codePoint >> kBlockBits];
    const Deltas& deltas = kDeltas[kDeltasOf[row][codePoint & ((1U << kBlockBits) - 1)]];
    const std::int32_t delta = mode == CaseMode::Upper ? deltas.upper : deltas.lower;
    // Added as signed, since a delta can be negative: U+0061 to upper case is -32, giving U+0041.
    return static_cast<char32_t>(static_cast<std::int32_t>(codePoint) + delta);
}
