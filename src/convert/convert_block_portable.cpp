#include <algorithm>
#include <cstddef>

#include "convert/case_table.h"
#include "convert/portable.h"
#include "convert/words.h"

namespace portable {
namespace {

using words::Word;

// Writes the word at `from` at `to`, each byte through the table, with a CR
// before each LF that `bare` marks, and returns where the next word goes.
// Eight loads from a 256-byte table cost less than finding the few bytes
// that a word-wide range test leaves to it.
char* ConvertWord(const char* from, char* to, Word bare, const case_table::Table& table) {
    const auto convert = [&table](char byte) { return static_cast<char>(table[static_cast<unsigned char>(byte)]); };
    for (std::size_t i = 0; i < words::kBytes; ++i) to[i] = convert(from[i]);
    if (bare == 0) return to + words::kBytes;
    if ((bare & (bare - 1)) == 0) {
        // One bare LF, and no branch on where: the bytes above are in place
        // for those before it; now each byte again in its place after it,
        // where those before the LF first all land on the LF's own place;
        // last the CR, where the LF was written.
        const unsigned lineFeed = words::FirstByte(bare);
        for (unsigned i = 0; i < words::kBytes; ++i) to[1 + std::max(i, lineFeed)] = convert(from[i]);
        to[lineFeed] = '\r';
        return to + words::kBytes + 1;
    }
    // Lines shorter than a word.
    for (std::size_t i = 0; i < words::kBytes; ++i, bare >>= 8) {
        if ((bare & 0x80) != 0) *to++ = '\r';
        *to++ = convert(from[i]);
    }
    return to;
}

// What is left after the words, shorter than one: a byte at a time.
BlockResult ConvertBytes(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    const case_table::Table& table = case_table::For(mode);
    BlockResult result{.written = 0, .lineFeeds = 0};
    bool crBefore = afterCr;
    for (const char byte : in) {
        if (byte == '\n') {
            if (!crBefore) out[result.written++] = '\r';
            ++result.lineFeeds;
        }
        out[result.written++] = static_cast<char>(table[static_cast<unsigned char>(byte)]);
        crBefore = byte == '\r';
    }
    return result;
}

}  // namespace

// A word at a time: the word-wide tests find its LFs and which of them have
// no CR, a branch that text with CR LF line ends always takes the same way,
// and the table converts its bytes. The LFs are counted byte by byte in a
// word, summed every 255 words.
BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    const case_table::Table& table = case_table::For(mode);
    const char* from = in.data();
    const char* const end = in.data() + in.size();
    char* to = out.data();
    std::size_t lineFeeds = 0;
    Word crBefore = afterCr ? 0x80 : 0;

    // A word's place in `out` is at most twice the input read, and `out`
    // holds twice the input: with 8 bytes left to read, the up to 16 bytes
    // a word writes (the single-LF path writes 9) stay inside it.
    while (end - from >= static_cast<std::ptrdiff_t>(words::kBytes)) {
        const auto wordsLeft = static_cast<std::size_t>(end - from) / words::kBytes;
        Word lineFeedCounts = 0;
        for (std::size_t i = std::min<std::size_t>(wordsLeft, 255); i != 0; --i) {
            const Word bytes = words::Load(from);
            const Word lineFeedsHere = words::Where(bytes, '\n');
            const Word bare = words::BareLineFeeds(lineFeedsHere, words::Where(bytes, '\r'), crBefore);
            to = ConvertWord(from, to, bare, table);
            lineFeedCounts += lineFeedsHere >> 7;
            from += words::kBytes;
        }
        lineFeeds += words::SumOfBytes(lineFeedCounts);
    }

    const BlockResult rest = ConvertBytes({from, end}, {to, out.data() + out.size()}, mode, crBefore != 0);
    const auto written = static_cast<std::size_t>(to - out.data());
    return {.written = written + rest.written, .lineFeeds = lineFeeds + rest.lineFeeds};
}

}  // namespace portable
