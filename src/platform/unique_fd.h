#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

// Owns one open file descriptor. Close() is the checked way to let it go; the
// destructor only cleans up after a run that has already failed.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Release();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~UniqueFd() { Release(); }

    explicit operator bool() const { return fd_ >= 0; }
    int get() const { return fd_; }

    // False when the close reports an error: the last writes may be lost.
    // Linux frees the descriptor even when close is interrupted, so EINTR
    // is not retried (that could close a descriptor opened meanwhile).
    bool Close() {
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 || errno == EINTR;
    }

private:
    void Release() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

    int fd_ = -1;
};
