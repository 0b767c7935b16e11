// Writes to its standard output through the tool's Console, piece by
// piece, as a run does, for the console test to see what a console shows:
//
//   windows_console_writer utf8|cp1251 PIECE...
//
// With "utf8" the Console is told the text is UTF-8 first. Each PIECE is
// bytes in hexadecimal ("d191" for ё), written with one WriteFileText, as
// the -verbose echo writes; one that starts with "=" is written with
// WriteText, as the tool's own code page 1251 texts are. The exit status
// is 0, or 1 when the Console's Close reports a loss, 2 on a bad argument.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace {

std::optional<std::string> FromHex(std::wstring_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    const auto digit = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    const std::wstring_view mode = argc > 1 ? argv[1] : L"";
    if (mode != L"utf8" && mode != L"cp1251") return 2;
    Console console{FileHandle(::GetStdHandle(STD_OUTPUT_HANDLE))};
    if (mode == L"utf8") console.UseUtf8();
    for (int i = 2; i < argc; ++i) {
        std::wstring_view piece = argv[i];
        const bool ownText = piece.starts_with(L'=');
        if (ownText) piece.remove_prefix(1);
        const std::optional<std::string> bytes = FromHex(piece);
        if (!bytes) return 2;
        if (ownText) {
            console.WriteText(*bytes);
        } else {
            console.WriteFileText(*bytes);
        }
    }
    return console.Close() ? 0 : 1;
}
