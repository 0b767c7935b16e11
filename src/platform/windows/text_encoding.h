#pragma once

#include <optional>
#include <string>
#include <string_view>

// A name in code page 1251, as the rest of what goes into a file or a pipe
// is: '?' for each character the code page lacks, never a look-alike
// ("ü" is not made "u"). Empty on a failed conversion.
std::optional<std::string> Cp1251FromUtf16(std::wstring_view utf16);

// A name in UTF-8, as the rest of what goes into a file or a pipe is once
// the run's text is UTF-8; a lone surrogate, which UTF-8 cannot hold, is
// U+FFFD. Empty on a failed conversion.
std::optional<std::string> Utf8FromUtf16(std::wstring_view utf16);
