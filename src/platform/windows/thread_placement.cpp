#include "platform/thread_placement.h"

#include <windows.h>

#include <cstdint>

// Windows gives a process the processors of one group, at most 64, as a mask.
ThreadPlacement ThreadPlacement::OfThisProcess() {
    ThreadPlacement placement;
    DWORD_PTR allowed = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &allowed, &system)) return placement;
    placement.allowed_ = std::bitset<kMostProcessors>(static_cast<unsigned long long>(allowed));
    placement.count_ = placement.allowed_.count();
    return placement;
}

void ThreadPlacement::KeepCurrentThreadAt(std::size_t stage) const {
    if (parts_ < 2) return;
    const auto part = static_cast<DWORD_PTR>((stage < parts_ ? PartOf(stage) : allowed_).to_ullong());
    // A thread that stays where the scheduler put it is only slower.
    static_cast<void>(::SetThreadAffinityMask(::GetCurrentThread(), part));
}
