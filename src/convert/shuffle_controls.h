#pragma once

#include <array>

// Byte-shuffle controls that the vector kernels look up by a bit pattern:
// 16 source indexes each, for vpshufb on x86 and tbl/tbx on arm64. An index
// of 0x80 takes no source byte: vpshufb gives zero (the AVX2 kernels then
// blend in a CR by that top bit), tbx keeps what the destination held (the
// NEON kernels start it as all CRs).
namespace shuffle_controls {

using Control = std::array<unsigned char, 16>;
inline constexpr unsigned char kNoByte = 0x80;

// For each pattern of 8 bits: the 8 bytes spread over 16, with a gap before
// each byte whose bit is set (where a CR goes before a bare LF).
consteval std::array<Control, 256> MakeSpreads() {
    std::array<Control, 256> spreads{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        Control& control = spreads[bits];
        control.fill(kNoByte);
        unsigned at = 0;
        for (unsigned byte = 0; byte < 8; ++byte) {
            if ((bits >> byte & 1) != 0) ++at;
            control[at++] = static_cast<unsigned char>(byte);
        }
    }
    return spreads;
}
alignas(16) inline constexpr std::array<Control, 256> kSpreads = MakeSpreads();

// For each place 0 to 15 of one CR in 16 bytes: the bytes with a gap opened
// there, the last pushed out; for 16, the identity.
consteval std::array<Control, 17> MakeGaps() {
    std::array<Control, 17> gaps{};
    for (unsigned at = 0; at < gaps.size(); ++at) {
        for (unsigned place = 0; place < 16; ++place) {
            gaps[at][place] = static_cast<unsigned char>(place < at ? place : place == at ? kNoByte : place - 1);
        }
    }
    return gaps;
}
alignas(16) inline constexpr std::array<Control, 17> kGaps = MakeGaps();

// For each place 0 to 15 of one byte in 16: the bytes with that one taken
// out and the rest closed up behind it; for 16, the identity.
consteval std::array<Control, 17> MakeCloses() {
    std::array<Control, 17> closes{};
    for (unsigned at = 0; at < closes.size(); ++at) {
        for (unsigned place = 0; place < 16; ++place) {
            const unsigned from = place < at ? place : place + 1;
            closes[at][place] = static_cast<unsigned char>(from < 16 ? from : kNoByte);
        }
    }
    return closes;
}
alignas(16) inline constexpr std::array<Control, 17> kCloses = MakeCloses();

// For each pattern of 8 bits: the bytes whose bit is set packed to the
// front, in order (what the echo keeps of a line end).
consteval std::array<Control, 256> MakePacks() {
    std::array<Control, 256> packs{};
    for (unsigned kept = 0; kept < 256; ++kept) {
        packs[kept].fill(kNoByte);
        unsigned at = 0;
        for (unsigned byte = 0; byte < 8; ++byte) {
            if ((kept >> byte & 1) != 0) packs[kept][at++] = static_cast<unsigned char>(byte);
        }
    }
    return packs;
}
alignas(16) inline constexpr std::array<Control, 256> kPacks = MakePacks();

}  // namespace shuffle_controls
