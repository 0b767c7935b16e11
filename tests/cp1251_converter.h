#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <optional>
#include <string>

// Code page 1251 as the system converts it: iconv of the C library, or
// Windows' own code page tables. A cross build's C library, run under an
// emulator, may come without its converter modules; the tests that need
// them then skip, saying so.

#ifdef _WIN32

inline bool LibraryConvertsCp1251() { return ::IsValidCodePage(1251) != 0; }

// The Unicode character a code page 1251 byte stands for; empty for one it leaves unassigned.
inline std::optional<wchar_t> DecodeCp1251(unsigned char byte) {
    const char in = static_cast<char>(byte);
    wchar_t character = 0;
    if (::MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, &in, 1, &character, 1) != 1) return std::nullopt;
    return character;
}

// The code page 1251 byte of a character; empty for one the code page lacks
// (no near look-alike is taken for it).
inline std::optional<unsigned char> EncodeCp1251(wchar_t character) {
    char out = 0;
    BOOL lacking = FALSE;
    if (::WideCharToMultiByte(1251, WC_NO_BEST_FIT_CHARS, &character, 1, &out, 1, nullptr, &lacking) != 1 || lacking) {
        return std::nullopt;
    }
    return static_cast<unsigned char>(out);
}

inline std::string Utf8ToCp1251(const std::string& utf8) {
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                                               wide.data(), static_cast<int>(wide.size()))));
    std::string result(wide.size(), '\0');
    result.resize(static_cast<std::size_t>(::WideCharToMultiByte(1251, 0, wide.data(), static_cast<int>(wide.size()),
                                                                 result.data(), static_cast<int>(result.size()),
                                                                 nullptr, nullptr)));
    return result;
}

#else

inline bool LibraryConvertsCp1251() {
    const iconv_t converter = iconv_open("UTF-8", "CP1251");
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(converter);
    return true;
}

namespace cp1251_detail {

// Converts `size` bytes at `in` into `out`, which holds `room`; false on failure.
inline bool Iconv(const char* to, const char* from, const void* in, std::size_t size, void* out, std::size_t room) {
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    // iconv's interface is not const-correct; it only reads the input.
    char* inPtr = static_cast<char*>(const_cast<void*>(in));
    char* outPtr = static_cast<char*>(out);
    const bool done = iconv(converter, &inPtr, &size, &outPtr, &room) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    return done;
}

}  // namespace cp1251_detail

inline std::optional<wchar_t> DecodeCp1251(unsigned char byte) {
    wchar_t character = 0;
    if (!cp1251_detail::Iconv("WCHAR_T", "CP1251", &byte, 1, &character, sizeof character)) return std::nullopt;
    return character;
}

inline std::optional<unsigned char> EncodeCp1251(wchar_t character) {
    unsigned char out = 0;
    if (!cp1251_detail::Iconv("CP1251", "WCHAR_T", &character, sizeof character, &out, 1)) return std::nullopt;
    return out;
}

inline std::string Utf8ToCp1251(const std::string& utf8) {
    std::string result(utf8.size(), '\0');
    const iconv_t converter = iconv_open("CP1251", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return {};
    char* in = const_cast<char*>(utf8.data());
    char* out = result.data();
    std::size_t inLeft = utf8.size();
    std::size_t outLeft = result.size();
    const bool done = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    if (!done) return {};
    result.resize(result.size() - outLeft);
    return result;
}

#endif

inline constexpr const char* kNoCp1251Converter =
    "the C library has no CP1251 converter here (for arm64 under qemu: cmake/unpack-arm64-gconv)";
