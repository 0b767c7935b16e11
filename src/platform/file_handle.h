#pragma once

#include <utility>

// Owns one open file: a descriptor on POSIX systems, a HANDLE on Windows.
// Close() is the checked way to let it go; the destructor only cleans up
// after a run that has already failed.
class FileHandle {
public:
#ifdef _WIN32
    using Native = void*;  // HANDLE
#else
    using Native = int;
#endif
    // What no open file is: -1, or INVALID_HANDLE_VALUE (the same bits).
    static inline const Native kNone = reinterpret_cast<Native>(-1);

    FileHandle() = default;
    explicit FileHandle(Native native) : native_(native) {}
    FileHandle(FileHandle&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            Release();
            native_ = std::exchange(other.native_, kNone);
        }
        return *this;
    }
    ~FileHandle() { Release(); }

    explicit operator bool() const { return native_ != kNone; }
    Native get() const { return native_; }

    // False when the close reports an error: the last writes may be lost.
    bool Close();

private:
    void Release();

    Native native_ = kNone;
};
