#include "convert/two_byte_case.h"

#include <cstdint>

#include "convert/unicode_case_table.inc"
#include "convert/utf8_steps.h"

namespace two_byte_case {
namespace {

// SimpleCaseMapping, as a constant expression, from the same table.
template <CaseMode kMode>
constexpr char32_t Mapping(char32_t codePoint) {
    using namespace unicode_case_table;
    if (codePoint >= kEnd) return codePoint;
    const unsigned row = kRowOfBlock[codePoint >> kBlockBits];
    const Deltas& deltas = kDeltas[kDeltasOf[row][codePoint & ((1U << kBlockBits) - 1)]];
    return static_cast<char32_t>(static_cast<std::int32_t>(codePoint) + (kMode == CaseMode::Upper ? deltas.upper : deltas.lower));
}

// The three-byte sequences that the vector steps keep as they are.
consteval bool KeptSequencesHaveNoCase() {
    using namespace utf8_steps;
    const char32_t first = (kKeptLead & 0x0F) << 12 | (kKeptSecondFirst & 0x3F) << 6;
    const char32_t last = (kKeptLead & 0x0F) << 12 | (kKeptSecondLast & 0x3F) << 6 | 0x3F;
    for (char32_t codePoint = first; codePoint <= last; ++codePoint) {
        if (Mapping<CaseMode::Upper>(codePoint) != codePoint || Mapping<CaseMode::Lower>(codePoint) != codePoint) return false;
    }
    return true;
}
static_assert(KeptSequencesHaveNoCase());

constexpr Windows kUpper = Make(Mapping<CaseMode::Upper>);
constexpr Windows kLower = Make(Mapping<CaseMode::Lower>);

}  // namespace

const Windows& For(CaseMode mode) { return mode == CaseMode::Upper ? kUpper : kLower; }

}  // namespace two_byte_case
