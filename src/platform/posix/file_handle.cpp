#include "platform/file_handle.h"

#include <unistd.h>

#include <cerrno>

// Linux frees the descriptor even when close is interrupted, so EINTR is not
// retried (that could close a descriptor opened meanwhile).
bool FileHandle::Close() {
    const int result = ::close(std::exchange(native_, kNone));
    return result == 0 || errno == EINTR;
}

void FileHandle::Release() {
    if (native_ != kNone) ::close(std::exchange(native_, kNone));
}
