#include "run/verbose_echo.h"

std::size_t VerboseEcho::Echo(std::span<const char> fileText, std::span<char> echo) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < fileText.size(); ++i) {
        const bool lineEnd = fileText[i] == '\r' && i + 1 < fileText.size() && fileText[i + 1] == '\n';
        if (lineEnd) {
            if (lineHasText_) echo[written++] = '\n';
            lineHasText_ = false;
            ++i;
        } else {
            echo[written++] = fileText[i];
            lineHasText_ = true;
        }
    }
    return written;
}
