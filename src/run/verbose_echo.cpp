#include "run/verbose_echo.h"

#include "convert/echo_lines.h"

std::size_t VerboseEcho::Echo(std::span<const char> fileText, std::span<char> echo) {
    return EchoLines(fileText, echo, lineHasText_);
}
