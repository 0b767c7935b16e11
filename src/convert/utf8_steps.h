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
// starts with.
namespace utf8_steps {

// The three-byte sequences that a step keeps as they are, rather than stop
// at: E2 80..82 xx, U+2000 to U+20BF, general punctuation (the dashes, the
// quotes, the ellipsis), super- and subscripts and the currency signs, which
// text in every script has. None of them has a case mapping
// (two_byte_case.cpp checks that against the table).
inline constexpr unsigned char kKeptLead = 0xE2;
inline constexpr unsigned char kKeptSecondFirst = 0x80;
inline constexpr unsigned char kKeptSecondLast = 0x82;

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

// Whether `byte` is the lead of a two-byte sequence.
constexpr bool IsTwoByteLead(char byte) { return static_cast<unsigned char>(byte) - 0xC2u <= 0xDFu - 0xC2u; }

// The bytes a whole step of `stepBytes` at `step` converts unless a byte
// that the vector cannot take stops it sooner: all, or all but a lead in
// the last byte, which its continuation is cut from. Told from that byte
// alone, so that where the next step starts waits on nothing the vector
// computes, and steps overlap.
constexpr std::size_t WholeStepLength(const char* step, std::size_t stepBytes) {
    return stepBytes - (IsTwoByteLead(step[stepBytes - 1]) ? 1 : 0);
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
