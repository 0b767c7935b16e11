#include "platform/thread_placement.h"

#include <sched.h>

static_assert(CPU_SETSIZE <= 1024);

ThreadPlacement ThreadPlacement::OfThisProcess() {
    ThreadPlacement placement;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // More processors than a cpu_set_t holds make this fail: then the
    // scheduler places the threads.
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return placement;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &allowed)) placement.allowed_.set(static_cast<std::size_t>(processor));
    }
    placement.count_ = placement.allowed_.count();
    return placement;
}

void ThreadPlacement::KeepCurrentThreadAt(std::size_t stage) const {
    if (parts_ < 2) return;
    const std::bitset<kMostProcessors> processors = stage < parts_ ? PartOf(stage) : allowed_;
    cpu_set_t part;
    CPU_ZERO(&part);
    for (std::size_t processor = 0; processor < kMostProcessors; ++processor) {
        if (processors.test(processor)) CPU_SET(static_cast<int>(processor), &part);
    }
    // A thread that stays where the scheduler put it is only slower, so a
    // refusal (a container's policy, say) is not an error of the run.
    static_cast<void>(::sched_setaffinity(0, sizeof part, &part));
}
