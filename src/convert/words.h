#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Eight bytes at a time in a plain 64-bit integer, for the portable kernels:
// no instructions beyond the integer ones, on any processor. A word is read
// and written as little-endian whatever the processor's order, so that byte
// i of the text is always bits 8i to 8i+7 and one piece of code holds on
// both orders; a big-endian processor swaps each word as it moves.
namespace words {

using Word = std::uint64_t;
inline constexpr std::size_t kBytes = sizeof(Word);

constexpr Word EveryByte(unsigned char byte) { return Word{0x0101'0101'0101'0101} * byte; }
inline constexpr Word kTopBits = EveryByte(0x80);
inline constexpr Word kLowBits = EveryByte(0x7F);

constexpr Word ByteSwapped(Word word) {
    Word swapped = 0;
    for (std::size_t i = 0; i < kBytes; ++i) swapped |= (word >> 8 * i & 0xFF) << 8 * (kBytes - 1 - i);
    return swapped;
}
constexpr Word LittleEndian(Word word) { return std::endian::native == std::endian::big ? ByteSwapped(word) : word; }

inline Word Load(const char* from) {
    Word word;
    std::memcpy(&word, from, kBytes);
    return LittleEndian(word);
}
inline void Store(char* to, Word word) {
    word = LittleEndian(word);
    std::memcpy(to, &word, kBytes);
}

// The top bit of each byte of `word` that is `wanted`, and no other bit.
// Exact: no byte's test borrows from its neighbour's.
constexpr Word Where(Word word, char wanted) {
    const Word differs = word ^ EveryByte(static_cast<unsigned char>(wanted));
    return ~(((differs & kLowBits) + kLowBits) | differs) & kTopBits;
}

// The first byte whose top bit `topBits` sets; kBytes where it sets none.
constexpr unsigned FirstByte(Word topBits) { return static_cast<unsigned>(std::countr_zero(topBits)) >> 3; }

// Of a word's LFs and CRs (as Where gives them), the LFs that no CR comes
// before. `crBefore` is 0x80 when the byte just before the word is a CR, 0
// otherwise, and is set so for the next word.
constexpr Word BareLineFeeds(Word lineFeeds, Word carriageReturns, Word& crBefore) {
    const Word bare = lineFeeds & ~(carriageReturns << 8 | crBefore);
    crBefore = carriageReturns >> 8 * (kBytes - 1);
    return bare;
}

// The sum of the eight bytes of `counts`, each up to 255: the words'
// counts of LFs, say (a Where moved down to bit 0 of each byte), added up
// byte by byte over up to 255 words; no bit-count instruction is needed.
constexpr std::size_t SumOfBytes(Word counts) {
    constexpr Word kEveryOtherByte = 0x00FF'00FF'00FF'00FF;
    const Word pairs = (counts & kEveryOtherByte) + (counts >> 8 & kEveryOtherByte);
    return static_cast<std::size_t>((pairs * Word{0x0001'0001'0001'0001}) >> 48);
}

}  // namespace words
