/*
 * Wraps the POSIX calls for opening, comparing, emptying, reading and writing files, and reports
 * failure through return values. Opening for writing leaves existing content alone, so a caller
 * can compare input and output with SameFile before EmptyFile destroys anything. Calls that a
 * signal may interrupt go through RetryInterrupted.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Repeats a system call that a signal interrupted; returns its last result.
template <typename SystemCall>
auto RetryInterrupted(SystemCall call) {
    // errno means something only after a negative result, so it is tested second.
    auto result = call();
    while (result < 0 && errno == EINTR) result = call();
    return result;
}

UniqueFd Open(const std::string& name, int flags) {
    // With a umask of 022, for example, a new file gets 0644.
    constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask
    return UniqueFd(RetryInterrupted([&] { return ::open(name.c_str(), flags | O_CLOEXEC, kNewFileMode); }));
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

// Without O_TRUNC, an existing file keeps its bytes until EmptyFile.
UniqueFd OpenForWriting(const std::string& name) { return Open(name, O_WRONLY | O_CREAT); }

std::optional<bool> SameFile(const UniqueFd& a, const UniqueFd& b) {
    const std::optional<struct stat> first = Status(a);
    const std::optional<struct stat> second = Status(b);
    if (!first || !second) return std::nullopt;
    // Inode numbers are unique only within one device, so both must match; hard links compare
    // equal.
    return first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

bool EmptyFile(const UniqueFd& file) {
    const std::optional<struct stat> status = Status(file);
    if (!status) return false;
    // Pipes and devices have no length to cut, so they count as emptied.
    if (!S_ISREG(status->st_mode)) return true;
    return RetryInterrupted([&] { return ::ftruncate(file.get(), 0); }) == 0;
}

std::optional<std::size_t> ReadSome(const UniqueFd& file, std::span<char> buffer) {
    const ssize_t got = RetryInterrupted([&] { return ::read(file.get(), buffer.data(), buffer.size()); });
    if (got < 0) return std::nullopt;
    // 0 means end of file; a short count does not.
    return static_cast<std::size_t>(got);
}

bool WriteAll(const UniqueFd& file, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t put = RetryInterrupted([&] { return ::write(file.get(), bytes.data(), bytes.size()); });
        // A device that takes nothing would otherwise be retried forever.
        if (put <= 0) return false;
        // write may take only part: of 10 bytes, 4 go out, then the remaining 6 are tried.
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return true;
}
