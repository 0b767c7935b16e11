#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>

#include "convert/case_table.h"
#include "convert/utf8_sequence.h"

// What the UTF-8 vector kernels share, said on the bit masks of a step
// (bit i for byte i): which bytes the vector converts, where a step must
// stop, and the sequence-by-sequence fallback for the rest.
//
// A step converts ASCII and whole two-byte sequences; it stops before the
// first byte of anything else (a longer sequence, an ill-formed byte, a
// sequence whose mapping changes length), which ConvertSequence takes, and
// before a lead byte that the step's end cuts from its continuation, which
// the next step starts with.
namespace utf8_steps {

// The bytes of a step by what they can be in UTF-8.
template <std::unsigned_integral Mask>
struct ByteKinds {
    Mask high;           // 80..FF: anything but ASCII
    Mask leads;          // C2..DF: the lead of a two-byte sequence
    Mask continuations;  // 80..BF
};

// The two-byte sequences of a step, whole within it.
template <std::unsigned_integral Mask>
struct Pairs {
    Mask leads;          // each followed by its continuation
    Mask continuations;  // each after its lead
    Mask others;         // the non-ASCII bytes in no pair: left to ConvertSequence
};

template <std::unsigned_integral Mask>
constexpr Pairs<Mask> FindPairs(const ByteKinds<Mask>& kinds) {
    const Mask leads = kinds.leads & static_cast<Mask>(kinds.continuations >> 1);
    const Mask continuations = static_cast<Mask>(leads << 1);
    return {.leads = leads, .continuations = continuations, .others = kinds.high & ~(leads | continuations)};
}

// Where a step ends: the bytes it converts from its start, and whether
// ConvertSequence takes over there.
struct StepEnd {
    std::size_t converted;
    bool fallsBack;
};

// `others`: the bytes the vector cannot convert (see Pairs), and the leads
// whose mapping changes length. `length`: the bytes the step holds; a lead
// in its last byte of a whole step, where `cutLead` is that lead's bit, is
// taken up again by the next step.
template <std::unsigned_integral Mask>
constexpr StepEnd EndOf(Mask others, Mask cutLead, std::size_t length) {
    const Mask stops = others | cutLead;
    if (stops == 0) return {.converted = length, .fallsBack = false};
    const auto first = static_cast<std::size_t>(std::countr_zero(stops));
    if (first >= length) return {.converted = length, .fallsBack = false};
    return {.converted = first, .fallsBack = (cutLead >> first & 1) == 0};
}

// The bit of the last byte of a step.
template <std::unsigned_integral Mask>
constexpr Mask kLastByte = Mask{1} << (std::numeric_limits<Mask>::digits - 1);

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
