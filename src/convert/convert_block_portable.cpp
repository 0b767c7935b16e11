#include <string_view>

#include "convert/line_ends.h"
#include "convert/portable.h"

namespace portable {

BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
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

}  // namespace portable
