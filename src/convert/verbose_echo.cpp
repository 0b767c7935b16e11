#include "convert/verbose_echo.h"

#include "convert/echo_lines.h"

std::size_t VerboseEcho::Echo(std::span<const char> fileText, std::span<char> echo) {
    if (fileText.empty()) return 0;
    std::size_t written = 0;
    if (heldCr_ && fileText.front() == '\n') {
        // The held CR and this LF end a line, which ends here: the kernels
        // would take the byte before the LF for its CR.
        if (lineHasText_) echo[written++] = '\n';
        lineHasText_ = false;
        fileText = fileText.subspan(1);
    } else if (heldCr_) {
        // A CR that no LF follows is data, and shows.
        echo[written++] = '\r';
        lineHasText_ = true;
    }
    heldCr_ = !fileText.empty() && fileText.back() == '\r';
    if (heldCr_) fileText = fileText.first(fileText.size() - 1);
    return written + echoLines_(fileText, echo.subspan(written), lineHasText_);
}
