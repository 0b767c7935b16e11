/*
 * Closes the owned handle, putting kNone in its place first so that none is closed twice.
 */
#include "platform/file_handle.h"

#include <windows.h>

Outcome FileHandle::Close() {
    if (::CloseHandle(std::exchange(native_, kNone))) return {};
    return SystemFailure{"CloseHandle", static_cast<int>(::GetLastError())};
}

void FileHandle::Release() {
    if (native_ != kNone) ::CloseHandle(std::exchange(native_, kNone));
}
