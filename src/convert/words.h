#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/case_table.h"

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

// The first byte whose top bit `topBits` sets; `topBits` has one.
constexpr unsigned FirstByte(Word topBits) { return static_cast<unsigned>(std::countr_zero(topBits)) >> 3; }

// The case map, a word at a time. A-Z and А-Я change by bit 5 alone, which
// a range test on the low seven bits of each byte finds: one range for the
// bytes whose top bit is clear (the Latin letters), one for those whose top
// bit is set (the Cyrillic ones). The 15 other pairs lie in 0x80 to 0xBF,
// which the ranges leave as they are; the case table maps those bytes.
class CaseMap {
public:
    constexpr explicit CaseMap(CaseMode mode)
        : table_(case_table::For(mode)),
          latinFrom_(From(First(mode, case_table::kLatinCapitals))),
          latinPast_(Past(First(mode, case_table::kLatinCapitals) + case_table::kLatinLetters - 1)),
          cyrillicFrom_(From(First(mode, case_table::kCyrillicCapitals) & 0x7F)),
          cyrillicPast_(Past((First(mode, case_table::kCyrillicCapitals) & 0x7F) + case_table::kCyrillicLetters - 1)) {}

    // Every byte of `word` but those in 0x80 to 0xBF.
    constexpr Word Ranges(Word word) const {
        const Word low = word & kLowBits;
        const Word latin = (low + latinFrom_) & ~(low + latinPast_) & ~word;
        const Word cyrillic = (low + cyrillicFrom_) & ~(low + cyrillicPast_) & word;
        return word ^ ((latin | cyrillic) & kTopBits) >> 2;  // the top bit moved to bit 5
    }

    // Every byte of `word`: the table maps those in 0x80 to 0xBF, which are
    // few in most text, one at a time.
    constexpr Word Convert(Word word) const {
        Word converted = Ranges(word);
        // Their top bit is set and bit 6 clear.
        for (Word others = word & ~(word << 1) & kTopBits; others != 0; others &= others - 1) {
            const auto shift = static_cast<unsigned>(std::countr_zero(others)) & 0x38;  // the byte's lowest bit
            converted = (converted & ~(Word{0xFF} << shift)) | Word{table_[word >> shift & 0xFF]} << shift;
        }
        return converted;
    }

private:
    // The first byte of a range that changes: the small letters when
    // converting to capitals, the capitals otherwise.
    static constexpr unsigned First(CaseMode mode, unsigned capitals) {
        return mode == CaseMode::Upper ? capitals + case_table::kSmallOffset : capitals;
    }
    // Added to a byte's low seven bits, these set its top bit when it is at
    // least `first`, and when it is more than `last`.
    static constexpr Word From(unsigned first) { return EveryByte(static_cast<unsigned char>(0x80 - first)); }
    static constexpr Word Past(unsigned last) { return EveryByte(static_cast<unsigned char>(0x7F - last)); }

    const case_table::Table& table_;
    Word latinFrom_, latinPast_, cyrillicFrom_, cyrillicPast_;
};

}  // namespace words
