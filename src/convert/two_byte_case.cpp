#include "convert/two_byte_case.h"

#include <cstdint>

#include "convert/unicode_case.h"
#include "convert/utf8_steps.h"

namespace two_byte_case {
namespace {

constexpr bool HasNoCase(char32_t codePoint) {
    return SimpleCaseMapping(codePoint, CaseMode::Upper) == codePoint &&
           SimpleCaseMapping(codePoint, CaseMode::Lower) == codePoint;
}

// The three-byte sequences that the vector steps keep as they are.
consteval bool KeptSequencesHaveNoCase() {
    using namespace utf8_steps;
    const char32_t first = (kKeptLead & 0x0F) << 12 | (kKeptSecondFirst & 0x3F) << 6;
    const char32_t last = (kKeptLead & 0x0F) << 12 | (kKeptSecondLast & 0x3F) << 6 | 0x3F;
    for (char32_t codePoint = first; codePoint <= last; ++codePoint) {
        if (!HasNoCase(codePoint)) return false;
    }
    return true;
}
static_assert(KeptSequencesHaveNoCase());

// The longer sequences that the vector steps keep as they are: the
// three-byte ones a lead at a time, and the four-byte ones, which all lie
// past the table's end, where every code point maps to itself.
consteval bool KeptThreeByteLeadHasNoCase(unsigned char lead) {
    const char32_t first = static_cast<char32_t>(lead & 0x0F) << 12;
    for (char32_t codePoint = first; codePoint < first + 0x1000; ++codePoint) {
        if (!HasNoCase(codePoint)) return false;
    }
    return true;
}
consteval bool KeptLongSequencesHaveNoCase() {
    for (unsigned lead = 0xE0; lead <= 0xEF; ++lead) {
        if (utf8_steps::IsKeptThreeByteLead(static_cast<unsigned char>(lead)) &&
            !KeptThreeByteLeadHasNoCase(static_cast<unsigned char>(lead))) {
            return false;
        }
    }
    constexpr char32_t kFirstEmoji = (utf8_steps::kEmojiLead & 0x07) << 18 | (utf8_steps::kEmojiSecond & 0x3F) << 12;
    for (unsigned lead = 0xF0; lead <= 0xF4; ++lead) {
        const char32_t first = static_cast<char32_t>(lead & 0x07) << 18;
        if (utf8_steps::IsKeptFourByteLead(static_cast<unsigned char>(lead)) && first < unicode_case_table::kEnd) return false;
    }
    return kFirstEmoji >= unicode_case_table::kEnd;
}
static_assert(KeptLongSequencesHaveNoCase());

constexpr Windows kUpper = Make([](char32_t codePoint) { return SimpleCaseMapping(codePoint, CaseMode::Upper); });
constexpr Windows kLower = Make([](char32_t codePoint) { return SimpleCaseMapping(codePoint, CaseMode::Lower); });

}  // namespace

const Windows& For(CaseMode mode) { return mode == CaseMode::Upper ? kUpper : kLower; }

}  // namespace two_byte_case
