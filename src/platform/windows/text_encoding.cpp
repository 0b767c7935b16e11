#include "platform/windows/text_encoding.h"

#include <windows.h>

#include <climits>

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

std::optional<std::string> Utf8FromUtf16(std::wstring_view utf16) {
    if (utf16.empty()) return std::string();
    if (utf16.size() > INT_MAX / 3) return std::nullopt;
    // Three bytes for each UTF-16 unit is room enough: a pair of them makes
    // four. Without WC_ERR_INVALID_CHARS, a lone surrogate becomes U+FFFD
    // (Windows Vista and later) rather than failing the conversion.
    std::string utf8(3 * utf16.size(), '\0');
    const int made = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, nullptr);
    if (made <= 0) return std::nullopt;
    utf8.resize(static_cast<std::size_t>(made));
    return utf8;
}
