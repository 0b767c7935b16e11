#pragma once

#include <optional>
#include <string>
#include <string_view>

// The name Windows is given for a file name the user gave (UTF-8): in
// UTF-16, and, where its full path comes near MAX_PATH, that full path
// with the \\?\ prefix, which lifts the limit without the long path setting
// that Windows leaves off unless it is turned on.
//
// Empty for a name UTF-16 cannot hold, and for one with a colon past its
// drive letter: NTFS takes "file:name" for a stream of "file", made along
// with the file when there is none, where the user meant a file.
std::optional<std::wstring> NativeName(std::string_view name);
