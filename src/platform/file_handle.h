#pragma once

#include <utility>

#include "platform/system_failure.h"

#include "file_handle_private.h"  // this platform's, by the include path of its build

// Owns one open file: a descriptor on POSIX systems, a HANDLE on Windows.
// Close() is the checked way to let it go; the destructor only cleans up
// after a run that has already failed.
class FileHandle {
public:
    using Native = platform_detail::NativeFile;
    // What no open file is: -1, or INVALID_HANDLE_VALUE (the same bits).
    static inline const Native kNone = platform_detail::kNoNativeFile;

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

    // Fails when the close reports an error: the last writes may be lost.
    // The handle is let go either way.
    Outcome Close();

private:
    void Release();

    Native native_ = kNone;
};
