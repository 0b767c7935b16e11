#include "convert/two_byte_case.h"

#include <cstdint>

#include "convert/unicode_case_table.inc"

namespace two_byte_case {
namespace {

// SimpleCaseMapping, as a constant expression, from the same table: below
// U+0800 every code point has a block of it.
template <CaseMode kMode>
constexpr char32_t Mapping(char32_t codePoint) {
    using namespace unicode_case_table;
    static_assert(0x800 >> kBlockBits <= sizeof kRowOfBlock);
    const unsigned row = kRowOfBlock[codePoint >> kBlockBits];
    const Deltas& deltas = kDeltas[kDeltasOf[row][codePoint & ((1U << kBlockBits) - 1)]];
    return static_cast<char32_t>(static_cast<std::int32_t>(codePoint) + (kMode == CaseMode::Upper ? deltas.upper : deltas.lower));
}

constexpr Windows kUpper = Make(Mapping<CaseMode::Upper>);
constexpr Windows kLower = Make(Mapping<CaseMode::Lower>);

}  // namespace

const Windows& For(CaseMode mode) { return mode == CaseMode::Upper ? kUpper : kLower; }

}  // namespace two_byte_case
