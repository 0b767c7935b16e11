#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

UniqueFd Open(const std::string& name, int flags) {
    constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask
    int fd;
    do {
        fd = ::open(name.c_str(), flags | O_CLOEXEC, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

std::optional<struct stat> Status(const UniqueFd& file) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return std::nullopt;
    return status;
}

}  // namespace

UniqueFd OpenForReading(const std::string& name) {
    UniqueFd file = Open(name, O_RDONLY);
    if (!file) return file;
    // A directory opens, but holds no text to read.
    const std::optional<struct stat> status = Status(file);
    if (!status || S_ISDIR(status->st_mode)) return UniqueFd();
    return file;
}

UniqueFd OpenForWriting(const std::string& name) { return Open(name, O_WRONLY | O_CREAT); }

std::optional<bool> SameFile(const UniqueFd& a, const UniqueFd& b) {
    const std::optional<struct stat> first = Status(a);
    const std::optional<struct stat> second = Status(b);
    if (!first || !second) return std::nullopt;
    return first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

bool EmptyFile(const UniqueFd& file) {
    const std::optional<struct stat> status = Status(file);
    if (!status) return false;
    if (!S_ISREG(status->st_mode)) return true;
    int result;
    do {
        result = ::ftruncate(file.get(), 0);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

std::optional<std::size_t> ReadSome(const UniqueFd& file, std::span<char> buffer) {
    ssize_t got;
    do {
        got = ::read(file.get(), buffer.data(), buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::nullopt;
    return static_cast<std::size_t>(got);
}

bool WriteAll(const UniqueFd& file, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(file.get(), bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        // A device that takes nothing would otherwise be retried forever.
        if (put <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return true;
}
