#pragma once

// What a FileHandle holds on POSIX systems: a file descriptor.
namespace platform_detail {
using NativeFile = int;
inline constexpr NativeFile kNoNativeFile = -1;
}  // namespace platform_detail
