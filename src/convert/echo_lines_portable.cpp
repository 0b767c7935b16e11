/*
 * Echoes text line by line, leaving out empty lines and the CR of each line end; lineHasText
 * carries an unfinished line over to the next call.
 */
#include <cstring>
#include <string_view>

#include "convert/line_ends.h"
#include "convert/portable.h"

namespace portable {

std::size_t EchoLines(std::span<const char> text, std::span<char> echo, bool& lineHasText) {
    std::size_t written = 0;
    const std::string_view all(text.data(), text.size());
    for (std::size_t lineStart = 0; lineStart < all.size();) {
        const std::size_t lineFeed = all.find('\n', lineStart);
        // With no LF, the count is huge and substr clips it to the rest of the text.
        std::string_view line = all.substr(lineStart, lineFeed - lineStart);
        // EchoLines' text cuts no CR LF, so no CR comes before it.
        if (lineFeed != std::string_view::npos && CrBefore(all, lineFeed, false)) line.remove_suffix(1);
        std::memcpy(echo.data() + written, line.data(), line.size());
        written += line.size();
        lineHasText = lineHasText || !line.empty();
        if (lineFeed == std::string_view::npos) break;

        // Text from an earlier call counts: after "ab", a call with "\r\n" still writes "\n".
        if (lineHasText) echo[written++] = '\n';
        lineHasText = false;
        lineStart = lineFeed + 1;
    }
    return written;
}

}  // namespace portable
