#include "platform/linux/sticky_directory_rules.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "platform/file_handle.h"
#include "platform/posix/system_call.h"

namespace {

// The switch's level: 0 (off), 1 or 2. Where it cannot be read (no /proc),
// the strictest, 2, so that nothing the kernel would refuse a redirect gets
// through.
int Level(const char* path) {
    const FileHandle file(RetryInterrupted([&] { return ::open(path, O_RDONLY | O_CLOEXEC); }));
    std::array<char, 8> text{};
    if (!file || RetryInterrupted([&] { return ::read(file.get(), text.data(), text.size()); }) < 1) return 2;
    return text[0] == '0' ? 0 : text[0] == '2' ? 2 : 1;
}

bool IsStickyAndWritableByAll(const struct stat& directory) {
    return (directory.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

}  // namespace

bool MayFollowLink(const struct stat& directory, const struct stat& link) {
    if (link.st_uid == ::geteuid() || !IsStickyAndWritableByAll(directory) || directory.st_uid == link.st_uid) {
        return true;
    }
    return Level("/proc/sys/fs/protected_symlinks") == 0;
}

bool MayOpenAsOutput(const struct stat& directory, const struct stat& file) {
    const bool regular = S_ISREG(file.st_mode);
    if ((directory.st_mode & S_ISVTX) == 0 || (!regular && !S_ISFIFO(file.st_mode)) ||
        file.st_uid == directory.st_uid || file.st_uid == ::geteuid()) {
        return true;
    }
    const int level = Level(regular ? "/proc/sys/fs/protected_regular" : "/proc/sys/fs/protected_fifos");
    if (level == 0) return true;
    // Level 2 guards directories that only a group may write too.
    const bool writableByOthers = (directory.st_mode & S_IWOTH) != 0 || (level == 2 && (directory.st_mode & S_IWGRP) != 0);
    return !writableByOthers;
}
