#include "run/verbose_echo.h"

#include "convert/echo_lines.h"

std::size_t VerboseEcho::Echo(std::span<const char> fileText, std::span<char> echo) {
    if (fileText.empty()) return 0;
    std::size_t written = 0;
    // A CR that no LF follows is data, and shows.
    if (heldCr_ && fileText.front() != '\n') {
        echo[written++] = '\r';
        lineHasText_ = true;
    }
    heldCr_ = fileText.back() == '\r';
    if (heldCr_) fileText = fileText.first(fileText.size() - 1);
    return written + EchoLines(fileText, echo.subspan(written), lineHasText_);
}
