#include "platform/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/file_stat.h"
#include "platform/posix/system_call.h"

namespace {

// For a descriptor in non-blocking mode (a standard output inherited so)
// that has no room: waits until it has.
Outcome WaitUntilWritable(const FileHandle& file) {
    pollfd writable{.fd = file.get(), .events = POLLOUT, .revents = 0};
    if (RetryInterrupted([&] { return ::poll(&writable, 1, -1); }) != 1) return SystemFailure{"poll", errno};
    return {};
}

}  // namespace

InputFile OpenForReading(const FileName& name) {
    FileHandle file(RetryInterrupted([&] { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!file) return {FileHandle(), FileStatus{}, SystemFailure{"open", errno}};
    const std::optional<struct stat> opened = StatusOf(file.get());
    if (!opened) return {FileHandle(), FileStatus{}, SystemFailure{"fstat", errno}};
    // A directory opens, but holds no text to read.
    if (S_ISDIR(opened->st_mode)) return {FileHandle(), FileStatus{}, SystemFailure{"open", EISDIR}};
    return {std::move(file), FileStatusOf(*opened), std::nullopt};
}

// Any name the command line can give is one.
bool CanNameAFile(const FileName& /*name*/) { return true; }

std::optional<FileStatus> StatusOfName(const FileName& name) {
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) return std::nullopt;
    return FileStatusOf(status);
}

ReadCount ReadSome(const FileHandle& file, std::span<char> buffer) {
    const ssize_t got = RetryInterrupted([&] { return ::read(file.get(), buffer.data(), buffer.size()); });
    if (got < 0) return SystemFailure{"read", errno};
    return static_cast<std::size_t>(got);
}

Outcome WriteAll(const FileHandle& file, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t put = RetryInterrupted([&] { return ::write(file.get(), bytes.data(), bytes.size()); });
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (Outcome waited = WaitUntilWritable(file); !waited) return waited;
            continue;
        }
        if (put < 0) return SystemFailure{"write", errno};
        // A device that takes nothing would otherwise be retried forever.
        if (put == 0) return SystemFailure{"write", 0};
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return {};
}
