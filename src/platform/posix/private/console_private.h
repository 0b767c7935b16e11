#pragma once

#include <iconv.h>

// Console's own members on POSIX systems: what a terminal is given, in the
// character set of its locale.
#define TOVRUN_CONSOLE_PRIVATE_MEMBERS                                               \
    /* iconv's "no converter" value, which is also what iconv_open fails with. */ \
    static iconv_t NoConversion() { return reinterpret_cast<iconv_t>(-1); }         \
    iconv_t toTerminal_ = NoConversion();                                           \
    bool isTerminal_ = false;
