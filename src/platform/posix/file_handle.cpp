#include "platform/file_handle.h"

#include <unistd.h>

#include <cerrno>

// Linux frees the descriptor even when close is interrupted, so EINTR is not
// retried (that could close a descriptor opened meanwhile).
Outcome FileHandle::Close() {
    if (::close(std::exchange(native_, kNone)) == 0 || errno == EINTR) return {};
    return SystemFailure{"close", errno};
}

void FileHandle::Release() {
    if (native_ != kNone) ::close(std::exchange(native_, kNone));
}
