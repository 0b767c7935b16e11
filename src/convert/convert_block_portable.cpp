#include <string_view>

#include "convert/portable.h"

namespace portable {

BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    BlockResult result{.written = 0, .lineFeeds = 0};
    std::string_view rest(in.data(), in.size());
    bool crBefore = afterCr;
    for (;;) {
        const std::size_t lineFeed = rest.find('\n');
        const std::string_view text = rest.substr(0, lineFeed);
        ConvertLine(text, out.subspan(result.written), mode);
        result.written += text.size();
        if (lineFeed == std::string_view::npos) return result;

        if (!(text.empty() ? crBefore : text.back() == '\r')) out[result.written++] = '\r';
        out[result.written++] = '\n';
        ++result.lineFeeds;
        rest.remove_prefix(lineFeed + 1);
        crBefore = false;
    }
}

}  // namespace portable
