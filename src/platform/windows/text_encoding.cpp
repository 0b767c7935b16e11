#include "platform/windows/text_encoding.h"

#include <windows.h>

#include <climits>

std::optional<std::string> Utf8FromUtf16(std::wstring_view utf16) {
    if (utf16.empty()) return std::string();
    if (utf16.size() > INT_MAX) return std::nullopt;
    const int units = static_cast<int>(utf16.size());
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), units, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string utf8(static_cast<std::size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), units, utf8.data(), size, nullptr, nullptr) != size) {
        return std::nullopt;
    }
    return utf8;
}

std::optional<std::wstring> Utf16FromUtf8(std::string_view utf8) {
    if (utf8.empty()) return std::wstring();
    if (utf8.size() > INT_MAX) return std::nullopt;
    const int bytes = static_cast<int>(utf8.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring utf16(static_cast<std::size_t>(size), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, utf16.data(), size) != size) return std::nullopt;
    return utf16;
}

std::optional<std::string> Cp1251FromUtf16(std::wstring_view utf16) {
    if (utf16.empty()) return std::string();
    if (utf16.size() > INT_MAX) return std::nullopt;
    constexpr UINT kCodePage1251 = 1251;
    // Without WC_NO_BEST_FIT_CHARS, Windows writes a letter the code page
    // lacks as one it has that looks like it. One byte for each UTF-16 unit
    // is room enough: a pair of them may come out as one '?'.
    std::string cp1251(utf16.size(), '?');
    const int made = ::WideCharToMultiByte(kCodePage1251, WC_NO_BEST_FIT_CHARS, utf16.data(),
                                           static_cast<int>(utf16.size()), cp1251.data(),
                                           static_cast<int>(cp1251.size()), "?", nullptr);
    if (made <= 0) return std::nullopt;
    cp1251.resize(static_cast<std::size_t>(made));
    return cp1251;
}
