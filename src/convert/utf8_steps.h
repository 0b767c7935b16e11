#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <span>

#include "convert/case_table.h"
#include "convert/utf8_sequence.h"

// What the UTF-8 vector kernels share, said on the bit masks of a step
// (bit i for byte i): which bytes the vector converts, where a step ends,
// and the sequence-by-sequence fallback for the rest.
//
// A step converts ASCII and whole two-byte sequences, and keeps the
// punctuation below as it is; it stops before the first byte of anything
// else (another longer sequence, an ill-formed byte, a sequence whose
// mapping changes length), which ConvertSequence takes, and before a lead
// byte that the step's end cuts from its continuation, which the next step
// starts with. (The AVX-512 steps, always 64 bytes, read the bytes beside
// them and each take their own byte of a two-byte sequence so cut.)
namespace utf8_steps {

// The three-byte sequences that a step keeps as they are, rather than stop
// at: E2 80..82 xx, U+2000 to U+20BF, general punctuation (the dashes, the
// quotes, the ellipsis), super- and subscripts and the currency signs, which
// text in every script has. None of them has a case mapping
// (two_byte_case.cpp checks that against the table).
inline constexpr unsigned char kKeptLead = 0xE2;
inline constexpr unsigned char kKeptSecondFirst = 0x80;
inline constexpr unsigned char kKeptSecondLast = 0x82;

// The longer sequences that a step also keeps as they are, looked for only
// in a step that has something else than the above: three-byte sequences
// led by E3-E9, EB, EC or EE (U+3000 to U+9FFF, U+B000 to U+CFFF, U+E000 to
// U+EFFF: CJK, Hangul, private use), whose every second byte is well formed;
// and four-byte ones led by F0 9F (U+1F000 to U+1FFFF: emoji and symbols) or
// F1-F3 (planes 4 to 15). None of them has a case mapping (two_byte_case.cpp
// checks that against the table). E0, ED and F0 other than 9F, with their
// narrower second bytes, and the leads of mapped blocks stop a step.
inline constexpr unsigned char kEmojiLead = 0xF0;
inline constexpr unsigned char kEmojiSecond = 0x9F;

// Whether every well-formed three-byte sequence that `lead` starts is kept.
constexpr bool IsKeptThreeByteLead(unsigned char lead) {
    return (lead >= 0xE3 && lead <= 0xE9) || lead == 0xEB || lead == 0xEC || lead == 0xEE;
}

// Whether every well-formed four-byte sequence that `lead` starts is kept.
constexpr bool IsKeptFourByteLead(unsigned char lead) { return lead >= 0xF1 && lead <= 0xF3; }

template <std::unsigned_integral Mask>
struct LongKinds {
    Mask threeByteLeads;  // IsKeptThreeByteLead
    Mask fourByteLeads;   // IsKeptFourByteLead
    Mask emojiLeads;      // kEmojiLead
    Mask emojiSeconds;    // kEmojiSecond
};

// Every byte of the kept longer sequences whole within a step.
template <std::unsigned_integral Mask>
constexpr Mask KeptLongSequences(const LongKinds<Mask>& kinds, Mask continuations) {
    const auto after = [continuations](unsigned places) { return static_cast<Mask>(continuations >> places); };
    const Mask threes = kinds.threeByteLeads & after(1) & after(2);
    const Mask fours = ((kinds.fourByteLeads & after(1)) | (kinds.emojiLeads & static_cast<Mask>(kinds.emojiSeconds >> 1))) &
                       after(2) & after(3);
    Mask kept = threes | static_cast<Mask>(threes << 1) | static_cast<Mask>(threes << 2);
    kept |= fours | static_cast<Mask>(fours << 1) | static_cast<Mask>(fours << 2) | static_cast<Mask>(fours << 3);
    return kept;
}

// The bytes of a step by what they can be in UTF-8.
template <std::unsigned_integral Mask>
struct ByteKinds {
    Mask high;           // 80..FF: anything but ASCII
    Mask leads;          // C2..DF: the lead of a two-byte sequence
    Mask continuations;  // 80..BF
    Mask keptLeads;      // kKeptLead
    Mask keptSeconds;    // kKeptSecondFirst..kKeptSecondLast
};

// The two-byte sequences of a step, whole within it.
template <std::unsigned_integral Mask>
struct Pairs {
    Mask leads;          // each followed by its continuation
    Mask continuations;  // each after its lead
    Mask others;         // the non-ASCII bytes in no pair and no kept sequence: left to ConvertSequence
};

template <std::unsigned_integral Mask>
constexpr Pairs<Mask> FindPairs(const ByteKinds<Mask>& kinds) {
    const Mask leads = kinds.leads & static_cast<Mask>(kinds.continuations >> 1);
    const Mask continuations = static_cast<Mask>(leads << 1);
    const Mask keptLeads = kinds.keptLeads & static_cast<Mask>(kinds.keptSeconds >> 1) &
                           static_cast<Mask>(kinds.continuations >> 2);
    const Mask kept = keptLeads | static_cast<Mask>(keptLeads << 1) | static_cast<Mask>(keptLeads << 2);
    return {.leads = leads, .continuations = continuations, .others = kinds.high & ~(leads | continuations | kept)};
}

// The bits below the lowest set bit of `bits`; all of them where none is.
template <std::unsigned_integral Mask>
constexpr Mask BelowFirst(Mask bits) {
    return static_cast<Mask>((bits & static_cast<Mask>(0 - bits)) - 1);
}

// The bytes a whole step of `stepBytes` at `step` converts unless a byte
// that the vector cannot take stops it sooner: all, or all but a lead in
// one of the last three bytes whose sequence the step's end may cut, which
// the next step starts with. Told from those bytes alone, so that where the
// next step starts waits on nothing the vector computes, and steps overlap.
constexpr std::size_t WholeStepLength(const char* step, std::size_t stepBytes) {
    const auto leads = [step, stepBytes](std::size_t place, unsigned first) -> std::size_t {
        return static_cast<unsigned char>(step[stepBytes - place]) >= first ? 1 : 0;
    };
    // Arithmetic rather than branches: in Cyrillic text the last byte is a
    // lead as often as not.
    const std::size_t last = leads(1, 0xC0);
    const std::size_t secondLast = leads(2, 0xE0);
    const std::size_t thirdLast = leads(3, 0xF0);
    return stepBytes - (last + (1 - last) * (2 * secondLast + (1 - secondLast) * 3 * thirdLast));
}

// Whether the bytes from `byte` on are left to ConvertSequence, rather than
// to a vector step: all but ASCII and two-byte leads. Three- and four-byte
// text (CJK, emoji) so stays in one loop, without a vector step a sequence.
constexpr bool LeftToSequences(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x80 && (value < 0xC2 || value > 0xDF);
}

// How far a block's conversion has come.
struct Position {
    std::size_t read;
    std::size_t written;
};

// Converts sequences one by one from `at` on, at least one, while
// LeftToSequences says so. None of them is a CR or an LF.
inline Position ConvertSequences(std::span<const char> in, std::span<char> out, CaseMode mode, Position at) {
    do {
        const std::span<const char> rest = in.subspan(at.read);
        SequenceStep step{};
        if (out.size() - at.written >= 4) {
            step = ConvertSequence(rest, out.data() + at.written, mode);
        } else {
            // Near the end of `out`, which holds twice the input: the
            // sequence fits, its four bytes of room may not.
            char room[4];
            step = ConvertSequence(rest, room, mode);
            std::memcpy(out.data() + at.written, room, step.written);
        }
        at.read += step.read;
        at.written += step.written;
    } while (at.read < in.size() && LeftToSequences(in[at.read]));
    return at;
}

}  // namespace utf8_steps
