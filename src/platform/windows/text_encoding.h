#pragma once

#include <optional>
#include <string>
#include <string_view>

// File names travel through the run as UTF-8, which the command line's
// ".txt" and "out_" handling takes as bytes; Windows takes them as UTF-16.
// Empty on a failed conversion, as for a UTF-16 name with a lone
// surrogate, which UTF-8 cannot hold: made U+FFFD, it could name another
// file that exists.
std::optional<std::string> Utf8FromUtf16(std::wstring_view utf16);
std::optional<std::wstring> Utf16FromUtf8(std::string_view utf8);

// A name in code page 1251, as the rest of what goes into a file or a pipe
// is: '?' for each character the code page lacks, never a look-alike
// ("ü" is not made "u"). Empty on a failed conversion.
std::optional<std::string> Cp1251FromUtf16(std::wstring_view utf16);
