#include "platform/file_handle.h"

#include <windows.h>

bool FileHandle::Close() { return ::CloseHandle(std::exchange(native_, kNone)) != 0; }

void FileHandle::Release() {
    if (native_ != kNone) ::CloseHandle(std::exchange(native_, kNone));
}
