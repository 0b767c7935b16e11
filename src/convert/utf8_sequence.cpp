#include "convert/utf8_sequence.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "convert/unicode_case.h"

namespace {

// What a byte that starts a sequence asks of the bytes after it: how many
// the sequence has in all, and the range of the second. The others are all
// 80-BF. The ranges leave out the overlong forms (E0 80-9F, F0 80-8F), the
// surrogates (ED A0-BF) and what lies past U+10FFFF (F4 90-BF).
struct Lead {
    std::uint8_t length = 0;  // 0: the byte starts no sequence
    std::uint8_t secondLow = 0x80;
    std::uint8_t secondHigh = 0xBF;
};

constexpr std::array<Lead, 256> MakeLeads() {
    std::array<Lead, 256> leads{};
    for (unsigned byte = 0; byte < 0x80; ++byte) leads[byte].length = 1;
    for (unsigned byte = 0xC2; byte <= 0xDF; ++byte) leads[byte].length = 2;
    for (unsigned byte = 0xE0; byte <= 0xEF; ++byte) leads[byte].length = 3;
    for (unsigned byte = 0xF0; byte <= 0xF4; ++byte) leads[byte].length = 4;
    leads[0xE0].secondLow = 0xA0;
    leads[0xED].secondHigh = 0x9F;
    leads[0xF0].secondLow = 0x90;
    leads[0xF4].secondHigh = 0x8F;
    return leads;
}

constexpr std::array<Lead, 256> kLeads = MakeLeads();

constexpr unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// How many bytes of `in` (not empty) are well formed so far as the start of
// the sequence its first byte leads: its length at most, and at least one.
std::size_t WellFormedStart(std::span<const char> in, const Lead& lead) {
    const std::size_t end = std::min<std::size_t>(lead.length, in.size());
    std::size_t taken = 1;
    for (; taken < end; ++taken) {
        const unsigned char byte = Byte(in[taken]);
        const unsigned low = taken == 1 ? lead.secondLow : 0x80;
        const unsigned high = taken == 1 ? lead.secondHigh : 0xBF;
        if (byte < low || byte > high) break;
    }
    return taken;
}

// The code point of a well-formed sequence of `length` bytes.
char32_t Decode(std::span<const char> sequence, std::size_t length) {
    constexpr unsigned kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t codePoint = Byte(sequence[0]) & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i) codePoint = codePoint << 6 | (Byte(sequence[i]) & 0x3FU);
    return codePoint;
}

// Puts `codePoint` (below U+110000, no surrogate) into `out` as UTF-8.
std::size_t Encode(char32_t codePoint, char* out) {
    auto put = [&](std::size_t i, char32_t bits) { out[i] = static_cast<char>(bits); };
    if (codePoint < 0x80) {
        put(0, codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        put(0, 0xC0 | codePoint >> 6);
        put(1, 0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        put(0, 0xE0 | codePoint >> 12);
        put(1, 0x80 | (codePoint >> 6 & 0x3F));
        put(2, 0x80 | (codePoint & 0x3F));
        return 3;
    }
    put(0, 0xF0 | codePoint >> 18);
    put(1, 0x80 | (codePoint >> 12 & 0x3F));
    put(2, 0x80 | (codePoint >> 6 & 0x3F));
    put(3, 0x80 | (codePoint & 0x3F));
    return 4;
}

}  // namespace

SequenceStep ConvertSequence(std::span<const char> in, char* out, CaseMode mode) {
    const Lead& lead = kLeads[Byte(in[0])];
    const std::size_t taken = WellFormedStart(in, lead);
    if (taken < lead.length || lead.length == 0) {
        std::copy_n(in.data(), taken, out);
        return {.read = taken, .written = taken};
    }
    return {.read = taken, .written = Encode(SimpleCaseMapping(Decode(in, taken), mode), out)};
}

std::size_t OpenSequenceAtEnd(std::span<const char> text) {
    // A byte that starts a sequence is never one that continues one, so at
    // most one of the last three bytes can start an open sequence.
    for (std::size_t open = 1; open <= std::min<std::size_t>(3, text.size()); ++open) {
        const std::span<const char> tail = text.last(open);
        const Lead& lead = kLeads[Byte(tail[0])];
        if (lead.length > open && WellFormedStart(tail, lead) == open) return open;
    }
    return 0;
}
