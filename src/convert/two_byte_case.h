#pragma once

#include <array>
#include <cstddef>

#include "convert/case_table.h"

// The case mappings of UTF-8's two-byte sequences (U+0080 to U+07FF: a lead
// byte C2..DF, then a continuation 80..BF), said as what each of the two
// bytes gains, so that a vector kernel converts a sequence with one table
// lookup and one add per byte, and never decodes it.
//
// They come in windows of 128 code points, those of the lead bytes
// C0 + 2w and C1 + 2w: the lead's low bit and the continuation's low six
// bits pick the entry, 7 bits, the index of one 128-byte lookup (vpermi2b,
// tbl over four registers). The lead's other bits pick the window.
namespace two_byte_case {

inline constexpr std::size_t kWindows = 16;
inline constexpr std::size_t kWindowSize = 128;

// In leadGains: the code point's mapping is not two bytes long (ı becomes
// I, ȿ becomes Ȿ), and the sequence is left to ConvertSequence. No real
// gain is this large: the leads span 30 values.
inline constexpr unsigned char kOtherLength = 0x80;

struct alignas(64) Window {
    std::array<unsigned char, kWindowSize> leadGains;          // added to the lead byte
    std::array<unsigned char, kWindowSize> continuationGains;  // added to the continuation
};
using Windows = std::array<Window, kWindows>;

constexpr std::size_t WindowOf(unsigned char lead) { return lead >> 1 & 0x0F; }
constexpr std::size_t EntryOf(unsigned char lead, unsigned char continuation) {
    return static_cast<std::size_t>((lead & 1) << 6 | (continuation & 0x3F));
}

// The windows of one case, from `mapping`, a code point's simple case
// mapping to that case. Code points below U+0080, whose entries no
// well-formed sequence reaches, gain nothing.
template <typename Mapping>
constexpr Windows Make(Mapping mapping) {
    Windows windows{};
    for (char32_t codePoint = 0x80; codePoint < 0x800; ++codePoint) {
        const auto lead = static_cast<unsigned char>(0xC0 | codePoint >> 6);
        const auto continuation = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        Window& window = windows[WindowOf(lead)];
        const std::size_t entry = EntryOf(lead, continuation);
        const char32_t mapped = mapping(codePoint);
        if (mapped < 0x80 || mapped >= 0x800) {
            window.leadGains[entry] = kOtherLength;
            continue;
        }
        window.leadGains[entry] = static_cast<unsigned char>((0xC0 | mapped >> 6) - lead);
        window.continuationGains[entry] = static_cast<unsigned char>((0x80 | (mapped & 0x3F)) - continuation);
    }
    return windows;
}

// The windows of `mode`, made when the tool is built from the table that
// SimpleCaseMapping reads.
const Windows& For(CaseMode mode);

}  // namespace two_byte_case
