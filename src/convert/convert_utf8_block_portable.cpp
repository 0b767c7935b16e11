#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "convert/line_ends.h"
#include "convert/portable.h"
#include "convert/unicode_case.h"
#include "convert/utf8_sequence.h"
#include "convert/utf8_steps.h"

namespace portable {

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Eight ASCII bytes in one word, each letter moved to `mode`'s case: adding
// 0x80 - first to a byte sets its high bit from `first` on, adding
// 0x80 - (last + 1) from past `last` on; no byte below 0x80 carries into the
// next. The letters' case bit is 0x20, the high bit shifted by two.
std::uint64_t ConvertAsciiWord(std::uint64_t word, CaseMode mode) {
    const unsigned first = mode == CaseMode::Upper ? 'a' : 'A';
    const std::uint64_t fromFirst = word + (0x80 - first) * kEveryByte;
    const std::uint64_t pastLast = word + (0x80 - (first + 26)) * kEveryByte;
    return word ^ ((fromFirst & ~pastLast & kHighBits) >> 2);
}

// The two-byte sequences (U+0080 to U+07FF) whose mapping is two bytes too,
// by the code point's 11 bits: the mapping's bytes, first byte high; 0 for
// the rest, which ConvertSequence takes.
using TwoByteTable = std::array<std::uint16_t, 0x800>;

TwoByteTable MakeTwoByteTable(CaseMode mode) {
    TwoByteTable table{};
    for (char32_t codePoint = 0x80; codePoint < 0x800; ++codePoint) {
        const char32_t mapped = SimpleCaseMapping(codePoint, mode);
        if (mapped < 0x80 || mapped >= 0x800) continue;
        table[codePoint] = static_cast<std::uint16_t>((0xC0 | mapped >> 6) << 8 | (0x80 | (mapped & 0x3F)));
    }
    return table;
}

const TwoByteTable& TwoByteTableFor(CaseMode mode) {
    static const TwoByteTable upper = MakeTwoByteTable(CaseMode::Upper);
    static const TwoByteTable lower = MakeTwoByteTable(CaseMode::Lower);
    return mode == CaseMode::Upper ? upper : lower;
}

constexpr unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// Converts text that holds no LF into `out`; returns the bytes written.
class LineConverter {
public:
    explicit LineConverter(CaseMode mode) : mode_(mode), twoBytes_(TwoByteTableFor(mode)) {}

    std::size_t Convert(std::span<const char> text, std::span<char> out) const {
        const char* from = text.data();
        const char* const end = from + text.size();
        char* to = out.data();
        while (from != end) {
            std::uint64_t word;
            if (end - from >= static_cast<std::ptrdiff_t>(sizeof word)) {
                std::memcpy(&word, from, sizeof word);
                if ((word & kHighBits) == 0) {
                    word = ConvertAsciiWord(word, mode_);
                    std::memcpy(to, &word, sizeof word);
                    from += sizeof word;
                    to += sizeof word;
                    continue;
                }
            }
            const unsigned char lead = Byte(from[0]);
            if (lead < 0x80) {
                *to++ = static_cast<char>(ConvertAsciiWord(lead, mode_));
                ++from;
                continue;
            }
            if (lead >= 0xC2 && lead <= 0xDF && end - from >= 2 && (Byte(from[1]) & 0xC0) == 0x80) {
                if (const std::uint16_t mapped = twoBytes_[(lead & 0x1FU) << 6 | (Byte(from[1]) & 0x3FU)]) {
                    to[0] = static_cast<char>(mapped >> 8);
                    to[1] = static_cast<char>(mapped);
                    from += 2;
                    to += 2;
                    continue;
                }
            }
            if (const std::size_t kept = KeptLength(from, end)) {
                std::memcpy(to, from, kept);
                from += kept;
                to += kept;
                continue;
            }
            const SequenceStep step = ConvertLonger(std::span(from, end), std::span(to, out.data() + out.size()));
            from += step.read;
            to += step.written;
        }
        return static_cast<std::size_t>(to - out.data());
    }

private:
    // The length of the well-formed three- or four-byte sequence at `from`
    // if it is one of those that have no case (utf8_steps.h), which are
    // copied rather than decoded; 0 for anything else.
    static std::size_t KeptLength(const char* from, const char* end) {
        const auto continues = [from](std::size_t place) { return (Byte(from[place]) & 0xC0) == 0x80; };
        const unsigned char lead = Byte(from[0]);
        if (utf8_steps::IsKeptThreeByteLead(lead)) return end - from >= 3 && continues(1) && continues(2) ? 3 : 0;
        const bool fourByte = utf8_steps::IsKeptFourByteLead(lead) ||
                              (lead == utf8_steps::kEmojiLead && end - from >= 2 && Byte(from[1]) == utf8_steps::kEmojiSecond);
        return fourByte && end - from >= 4 && continues(1) && continues(2) && continues(3) ? 4 : 0;
    }

    // What the paths above do not take: through ConvertSequence, which asks
    // for room for four bytes, more than the last few bytes of a block's
    // output may have.
    SequenceStep ConvertLonger(std::span<const char> text, std::span<char> out) const {
        if (out.size() >= 4) return ConvertSequence(text, out.data(), mode_);
        std::array<char, 4> room;
        const SequenceStep step = ConvertSequence(text, room.data(), mode_);
        std::copy_n(room.data(), step.written, out.data());
        return step;
    }

    CaseMode mode_;
    const TwoByteTable& twoBytes_;
};

}  // namespace

BlockResult ConvertUtf8Block(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    const LineConverter converter(mode);
    BlockResult result{.written = 0, .lineFeeds = 0};
    const std::string_view text(in.data(), in.size());
    for (std::size_t lineStart = 0;;) {
        const std::size_t lineFeed = text.find('\n', lineStart);
        const std::size_t lineEnd = std::min(lineFeed, text.size());
        result.written += converter.Convert(in.subspan(lineStart, lineEnd - lineStart), out.subspan(result.written));
        if (lineFeed == std::string_view::npos) return result;

        if (!CrBefore(text, lineFeed, afterCr)) out[result.written++] = '\r';
        out[result.written++] = '\n';
        ++result.lineFeeds;
        lineStart = lineFeed + 1;
    }
}

}  // namespace portable
