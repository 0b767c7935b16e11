#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/convert_line.h"

// Converts a file's text block by block, with no limit on the line length: the
// letters as their encoding's case mapping has them, and every line end (LF,
// or CR LF) written as CR LF. A CR not followed by LF is data. A last line
// without a line end gets one. A block may end between the CR and the LF of
// a line end, in the input and so in the output.
//
// The text is code page 1251 (see ConvertLine), unless it is UTF-8: from its
// start when the converter is made for UTF-8, or from its first byte when it
// starts with UTF-8's byte-order mark, which is kept (the mark alone is an
// empty text, with no line end to add). UTF-8 letters take their simple case
// mapping (see ConvertUtf8Block), and a sequence that a block's end cuts is
// held back and converted whole with the next block.
class TextConverter {
public:
    // `utf8`: the text is UTF-8 throughout, whatever it starts with.
    explicit TextConverter(CaseMode mode, bool utf8 = false)
        : mode_(mode), encoding_(utf8 ? Encoding::Utf8 : Encoding::NotYetKnown) {}

    // What may be held back between blocks: the start of a UTF-8 sequence
    // (at most three bytes), or of the byte-order mark (at most two).
    static constexpr std::size_t kMostHeld = 3;
    // Room that Finish needs: what is held back, and a line end.
    static constexpr std::size_t kFinishCapacity = kMostHeld + 2;
    // Room that Convert needs for a block of `blockSize` bytes, and at least
    // what Finish needs, so one buffer serves both. No byte becomes more
    // than two (a LF gets a CR; no UTF-8 mapping grows a sequence by more
    // than half), held-back bytes included.
    static constexpr std::size_t OutputCapacity(std::size_t blockSize) {
        return std::max(2 * (blockSize + kMostHeld), kFinishCapacity);
    }

    // Converts the next block of the input into `out`; returns the bytes written.
    std::size_t Convert(std::span<const char> block, std::span<char> out);
    // A converter for the next block, which converts it (and finishes the
    // text after the last one) as this one would, counting its lines from
    // none; this one moves past the block as if it had converted it, and
    // counts none of them. What the next block starts from depends on the
    // input alone, so blocks may be converted side by side.
    TextConverter ConverterFor(std::span<const char> block);
    // Ends the text after its last block: what was held back, copied as it
    // is, and a line end for a last line that has none; at most
    // kFinishCapacity bytes. Returns the bytes written into `out`.
    std::size_t Finish(std::span<char> out);

    // Lines seen so far; a last line without a line end counts once finished.
    std::int64_t lines() const { return lines_; }
    // Whether the text is read as UTF-8: from the start, or once its
    // byte-order mark has been seen.
    bool utf8() const { return encoding_ == Encoding::Utf8; }

private:
    // Until its first three bytes are in, a text not made UTF-8 may still
    // turn out to start with the mark.
    enum class Encoding { NotYetKnown, Cp1251, Utf8 };

    // Whether a pass over the text converts it, or only moves past it.
    enum class Pass { Convert, Skip };

    // Converts `block` into `out` as Convert does; skipped, moves past it
    // and writes no more than what a held sequence becomes.
    std::size_t Take(std::span<const char> block, std::span<char> out, Pass pass);
    // Tells the encoding from the held bytes and `block`, once that can be
    // told; false while they are all still the start of the mark.
    bool TellEncoding(std::span<const char> block);
    // Converts what is held back and the first bytes of `block` that belong
    // with it; returns the bytes of `block` so taken.
    std::size_t ConvertHeld(std::span<const char> block, std::span<char> out, std::size_t& written, Pass pass);
    // Converts `text` with the kernel of the encoding, counting its lines;
    // skipped, only what the next text starts from changes.
    std::size_t ConvertWhole(std::span<const char> text, std::span<char> out, Pass pass);
    // Whether the text so far is UTF-8's byte-order mark and nothing else:
    // an empty text, which Finish gives no line end.
    bool OnlyTheMark() const;

    CaseMode mode_;
    Encoding encoding_;
    std::array<char, kMostHeld> held_{};
    std::size_t heldSize_ = 0;
    bool afterCr_ = false;   // the last byte converted is a CR: an LF that opens the next needs none
    bool lineOpen_ = false;  // bytes of a line whose end has not come yet have been seen
    std::array<char, 3> start_{};  // the text's first bytes, as many as have come
    std::uint64_t size_ = 0;       // the text's bytes so far
    std::int64_t lines_ = 0;
};
