#include <cstring>
#include <string_view>

#include "convert/portable.h"

namespace portable {

std::size_t EchoLines(std::span<const char> text, std::span<char> echo, bool& lineHasText) {
    std::size_t written = 0;
    std::string_view rest(text.data(), text.size());
    while (!rest.empty()) {
        const std::size_t lineFeed = rest.find('\n');
        std::string_view line = rest.substr(0, lineFeed);
        if (lineFeed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        std::memcpy(echo.data() + written, line.data(), line.size());
        written += line.size();
        lineHasText = lineHasText || !line.empty();
        if (lineFeed == std::string_view::npos) break;

        if (lineHasText) echo[written++] = '\n';
        lineHasText = false;
        rest.remove_prefix(lineFeed + 1);
    }
    return written;
}

}  // namespace portable
