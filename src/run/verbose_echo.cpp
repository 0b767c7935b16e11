#include "run/verbose_echo.h"

#include <cstring>
#include <string_view>

std::size_t VerboseEcho::Echo(std::span<const char> fileText, std::span<char> echo) {
    std::size_t written = 0;
    std::string_view rest(fileText.data(), fileText.size());
    while (!rest.empty()) {
        const std::size_t lineFeed = rest.find('\n');
        std::string_view text = rest.substr(0, lineFeed);
        if (lineFeed != std::string_view::npos && text.ends_with('\r')) text.remove_suffix(1);
        std::memcpy(echo.data() + written, text.data(), text.size());
        written += text.size();
        lineHasText_ = lineHasText_ || !text.empty();
        if (lineFeed == std::string_view::npos) break;

        if (lineHasText_) echo[written++] = '\n';
        lineHasText_ = false;
        rest.remove_prefix(lineFeed + 1);
    }
    return written;
}
