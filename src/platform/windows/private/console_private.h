#pragma once

#include <string_view>

// Console's own members on Windows: what a console is given, as UTF-16.
#define TOVRUN_CONSOLE_PRIVATE_MEMBERS                                                     \
    /* On a console: `text`, in the code page `codePage`, into the buffer as UTF-16. */   \
    void AppendUtf16(std::string_view text, unsigned codePage);                           \
    /* On a console: UTF-16 `units` into the buffer, whole. */                            \
    void AppendUnits(std::wstring_view units);                                            \
    bool isConsole_ = false; /* GetConsoleMode succeeds: WriteConsoleW takes the text */
