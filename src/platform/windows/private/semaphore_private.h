#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

// libstdc++ 12's std::counting_semaphore, which has no futex on Windows and
// waits through its own pool of waiters, loses wake-ups there: both threads
// end up waiting for good. Here it is a count under a mutex, with a
// condition variable.
class Semaphore {
public:
    explicit Semaphore(std::ptrdiff_t count) : count_(count) {}

    void acquire() {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return count_ > 0; });
        --count_;
    }
    bool try_acquire() {
        const std::lock_guard lock(mutex_);
        if (count_ == 0) return false;
        --count_;
        return true;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            ++count_;
        }
        released_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::ptrdiff_t count_;
};
