#pragma once

#include <iconv.h>

// Whether the C library has its code page 1251 converter. A cross build's C
// library, run under an emulator, may come without its converter modules;
// the tests that need them then skip, saying so.
inline bool LibraryConvertsCp1251() {
    const iconv_t converter = iconv_open("UTF-8", "CP1251");
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(converter);
    return true;
}

inline constexpr const char* kNoCp1251Converter =
    "the C library has no CP1251 converter here (for arm64 under qemu: cmake/unpack-arm64-gconv)";
