#include <string_view>

#include "convert/line_ends.h"
#include "convert/portable.h"
#include "convert/words.h"

namespace portable {
namespace {

using words::Word;

// Every byte, alone in a word at each of the eight places, maps as the case
// table says.
consteval bool WordMapMatchesTable(CaseMode mode) {
    const words::CaseMap map(mode);
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned place = 0; place < words::kBytes; ++place) {
            const Word around = words::EveryByte('#') & ~(Word{0xFF} << 8 * place);
            const Word word = around | Word{byte} << 8 * place;
            const Word expected = around | Word{case_table::For(mode)[byte]} << 8 * place;
            if (map.Convert(word) != expected) return false;
        }
    }
    return true;
}
static_assert(WordMapMatchesTable(CaseMode::Upper) && WordMapMatchesTable(CaseMode::Lower));

// What is left after the words, shorter than one: memchr finds the LF,
// ConvertLine maps the rest.
BlockResult ConvertLineByLine(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    BlockResult result{.written = 0, .lineFeeds = 0};
    const std::string_view text(in.data(), in.size());
    for (std::size_t lineStart = 0;;) {
        const std::size_t lineFeed = text.find('\n', lineStart);
        const std::string_view line = text.substr(lineStart, lineFeed - lineStart);
        ConvertLine(line, out.subspan(result.written), mode);
        result.written += line.size();
        if (lineFeed == std::string_view::npos) return result;

        if (!CrBefore(text, lineFeed, afterCr)) out[result.written++] = '\r';
        out[result.written++] = '\n';
        ++result.lineFeeds;
        lineStart = lineFeed + 1;
    }
}

}  // namespace

// A word at a time: each is converted and written whole, and where it holds
// an LF the line ends there, its CR is put in if it has none, and the next
// word starts after the LF. The bytes written past the LF are written again
// from there.
BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    const words::CaseMap map(mode);
    const char* from = in.data();
    const char* const end = in.data() + in.size();
    char* to = out.data();
    std::size_t lineFeeds = 0;
    bool crBefore = afterCr;

    // The output is never further on than twice the input read, `out`
    // holds twice the input, and a word is read only where 8 bytes are
    // left: so a word's store stays inside `out`.
    while (end - from >= static_cast<std::ptrdiff_t>(words::kBytes)) {
        const Word bytes = words::Load(from);
        words::Store(to, map.Convert(bytes));
        const Word lineFeedsHere = words::Where(bytes, '\n');
        if (lineFeedsHere == 0) {
            crBefore = (bytes >> 56) == '\r';
            from += words::kBytes;
            to += words::kBytes;
            continue;
        }
        const unsigned lineFeed = words::FirstByte(lineFeedsHere);
        const bool hasCr = lineFeed == 0 ? crBefore : from[lineFeed - 1] == '\r';
        to += lineFeed;
        if (!hasCr) *to++ = '\r';
        *to++ = '\n';
        ++lineFeeds;
        from += lineFeed + 1;
        crBefore = false;
    }

    const BlockResult rest = ConvertLineByLine({from, end}, {to, out.data() + out.size()}, mode, crBefore);
    const auto written = static_cast<std::size_t>(to - out.data());
    return {.written = written + rest.written, .lineFeeds = lineFeeds + rest.lineFeeds};
}

}  // namespace portable
