#pragma once

#include <cerrno>

// Repeats a system call that a signal interrupted; returns its last result.
template <typename SystemCall>
auto RetryInterrupted(SystemCall call) {
    auto result = call();
    while (result < 0 && errno == EINTR) result = call();
    return result;
}
