#pragma once

#include <bitset>
#include <cstddef>

// Keeps the threads of the pipeline's stages apart. Left to itself, the
// scheduler puts a thread that another one wakes on the waker's processor,
// and two stages then take turns on it instead of running side by side.
// Each stage gets a part of its own of the processors the process may run
// on, and the scheduler places it within that part: a thread tied to one
// processor alone waits whenever that one is busy with another program.
class ThreadPlacement {
public:
    // The processors this process may run on, not yet shared out.
    static ThreadPlacement OfThisProcess();

    // How many processors the process may run on; 0 when that cannot be
    // told, and the scheduler places every thread.
    std::size_t processors() const { return count_; }

    // The same processors, shared out among `stages`.
    ThreadPlacement SharedOutAmong(std::size_t stages) const {
        ThreadPlacement placement = *this;
        placement.parts_ = stages < count_ ? stages : count_;
        return placement;
    }

    // Keeps the calling thread within the part of stage `stage` (from 0).
    // With fewer processors than stages the last stages may run on any of
    // them, not only where the thread that started them was kept; on one
    // processor everything is left to the scheduler. A thread that cannot
    // be placed only runs slower.
    void KeepCurrentThreadAt(std::size_t stage) const;

private:
    static constexpr std::size_t kMostProcessors = 1024;  // what a cpu_set_t holds

    // The processors of stage `stage`: runs of neighbouring ones, as even
    // as they come.
    std::bitset<kMostProcessors> PartOf(std::size_t stage) const {
        std::bitset<kMostProcessors> part;
        std::size_t rank = 0;
        for (std::size_t processor = 0; processor < kMostProcessors; ++processor) {
            if (!allowed_.test(processor)) continue;
            if (rank * parts_ / count_ == stage) part.set(processor);
            ++rank;
        }
        return part;
    }

    std::bitset<kMostProcessors> allowed_;
    std::size_t count_ = 0;  // processors allowed
    std::size_t parts_ = 0;
};
