#pragma once

#include <optional>
#include <string>

// The name Windows is given for a file name the user gave: that name, or,
// where its full path comes near MAX_PATH, that full path with the
// \\?\ prefix, which lifts the limit without the long path setting that
// Windows leaves off unless it is turned on.
//
// Empty for a name with a colon past its drive letter: NTFS takes
// "file:name" for a stream of "file", made along with the file when there
// is none, where the user meant a file.
std::optional<std::wstring> NativeName(const std::wstring& name);
