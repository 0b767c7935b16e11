/*
 * Examines open descriptors with fstat and reduces the result to a platform-neutral identity, kind
 * and size.
 */
#include "platform/posix/file_stat.h"

#include <cstdint>

#include "platform/posix/system_call.h"

std::optional<struct stat> StatusOf(int fd) {
    struct stat status {};
    if (RetryInterrupted([&] { return ::fstat(fd, &status); }) != 0) return std::nullopt;
    return status;
}

// Inode numbers are unique only within one file system, so the device has to match too.
bool IsSameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

FileStatus FileStatusOf(const struct stat& status) {
    return {.identity = {.volume = static_cast<std::uint64_t>(status.st_dev),
                         .file = static_cast<std::uint64_t>(status.st_ino)},
            .regular = S_ISREG(status.st_mode) != 0,
            .size = static_cast<std::int64_t>(status.st_size)};
}
