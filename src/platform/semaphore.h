#pragma once

#include <cstddef>

#ifdef _WIN32
#include <condition_variable>
#include <mutex>
#else
#include <semaphore>
#endif

// A counting semaphore for the pipeline's threads, which hand blocks to
// each other through them. On Windows, libstdc++ 12's
// std::counting_semaphore, which has no futex there and waits through its
// own pool of waiters, loses wake-ups: both threads end up waiting for
// good. There it is a count under a mutex, with a condition variable.
#ifdef _WIN32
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
#else
using Semaphore = std::counting_semaphore<>;
#endif
