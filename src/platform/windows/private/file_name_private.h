#pragma once

// What a file name is made of on Windows: UTF-16 units, as wmain is given
// them and CreateFileW takes them; not checked to be well-formed UTF-16.
namespace platform_detail {
using NameChar = wchar_t;
}  // namespace platform_detail
