#pragma once

#include <iconv.h>

#include <string_view>

// Console's own members on POSIX systems: what a terminal is given, in the
// character set of its locale.
#define TOVRUN_CONSOLE_PRIVATE_MEMBERS                                                        \
    /* iconv's "no converter" value, which is also what iconv_open fails with. */          \
    static iconv_t NoConversion() { return reinterpret_cast<iconv_t>(-1); }                  \
    /* `text` into the buffer through `conversion`, '?' for what it cannot convert: */      \
    /* a byte, or in UTF-8 a whole sequence that the terminal's character set lacks. */     \
    void AppendConverted(iconv_t conversion, std::string_view text, bool fromUtf8);          \
    iconv_t toTerminal_ = NoConversion();                                                    \
    iconv_t utf8ToTerminal_ = NoConversion();                                                \
    bool isTerminal_ = false;
