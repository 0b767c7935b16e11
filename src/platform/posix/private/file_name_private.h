#pragma once

// What a file name is made of on POSIX systems: bytes, in no encoding the
// system knows of.
namespace platform_detail {
using NameChar = char;
}  // namespace platform_detail
