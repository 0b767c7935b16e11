#pragma once

// What a FileHandle holds on Windows: a HANDLE, kept as the void* it is so
// that <windows.h> stays out of the code that only passes it on.
namespace platform_detail {
using NativeFile = void*;
// INVALID_HANDLE_VALUE.
inline const NativeFile kNoNativeFile = reinterpret_cast<NativeFile>(-1);
}  // namespace platform_detail
