#include "platform/windows/native_name.h"

#include <windows.h>

namespace {

// A name that the system already takes as it is: \\?\ and \\.\ names.
constexpr std::wstring_view kLiteralPrefix = L"\\\\?\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr std::wstring_view kUncPrefix = L"\\\\";
constexpr std::wstring_view kLiteralUncPrefix = L"\\\\?\\UNC\\";

// Room for a name made beside the file, as the temporary file is:
// ".tovrun-", 16 digits and ".tmp" in place of its last part.
constexpr std::size_t kRoomBeside = 32;

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool NamesAStream(std::wstring_view name) {
    if (name.starts_with(kLiteralPrefix) || name.starts_with(kDevicePrefix)) name.remove_prefix(kLiteralPrefix.size());
    if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == L':') name.remove_prefix(2);
    return name.find(L':') != std::wstring_view::npos;
}

std::optional<std::wstring> FullPathOf(const std::wstring& name) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return std::nullopt;
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);  // the room it needs, its terminating zero counted
    }
}

}  // namespace

std::optional<std::wstring> NativeName(const std::wstring& name) {
    if (NamesAStream(name)) return std::nullopt;
    if (name.starts_with(kLiteralPrefix) || name.starts_with(kDevicePrefix)) return name;
    const std::optional<std::wstring> full = FullPathOf(name);
    if (!full) return std::nullopt;
    // Kept as given where it is short: a device name (NUL, CON) stays one.
    if (full->size() + kRoomBeside < MAX_PATH || full->starts_with(kDevicePrefix)) return name;
    if (full->starts_with(kUncPrefix)) return std::wstring(kLiteralUncPrefix) + full->substr(kUncPrefix.size());
    return std::wstring(kLiteralPrefix) + *full;
}
