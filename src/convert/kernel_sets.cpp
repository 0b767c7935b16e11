#include "convert/kernel_sets.h"

#include <array>
#include <cstdlib>
#include <iterator>

#include "convert/avx2.h"
#include "convert/avx512.h"
#include "convert/neon.h"
#include "convert/portable.h"

namespace {

// A row of the table for each line of kernel_sets.def whose processor this
// build is for.
#define TOVRUN_KERNEL_SET_ROW(set) \
    {.name = #set,                         \
     .convert = set::ConvertBlock,         \
     .convertUtf8 = set::ConvertUtf8Block, \
     .echo = set::EchoLines,               \
     .runsHere = set::RunsHere},
#ifdef TOVRUN_X86_64_KERNELS
#define TOVRUN_KERNEL_SET_ON_x86_64(...) __VA_ARGS__
#else
#define TOVRUN_KERNEL_SET_ON_x86_64(...)
#endif
#ifdef TOVRUN_AARCH64_KERNELS
#define TOVRUN_KERNEL_SET_ON_aarch64(...) __VA_ARGS__
#else
#define TOVRUN_KERNEL_SET_ON_aarch64(...)
#endif
#define TOVRUN_KERNEL_SET_ON_any(...) __VA_ARGS__
#define TOVRUN_KERNEL_SET(set, processor) TOVRUN_KERNEL_SET_ON_##processor(TOVRUN_KERNEL_SET_ROW(set))

constexpr KernelSet kAllSets[] = {
#include "convert/kernel_sets.def"
};

#undef TOVRUN_KERNEL_SET
#undef TOVRUN_KERNEL_SET_ON_any
#undef TOVRUN_KERNEL_SET_ON_aarch64
#undef TOVRUN_KERNEL_SET_ON_x86_64
#undef TOVRUN_KERNEL_SET_ROW

}  // namespace

std::span<const KernelSet> BuiltKernelSets() { return kAllSets; }

// Looked at first by a pipeline's thread, where an exception would end the
// process: the list takes no memory of its own.
std::span<const KernelSet> UsableKernelSets() {
    struct Usable {
        std::array<KernelSet, std::size(kAllSets)> sets;
        std::size_t count = 0;
    };
    static const Usable usable = [] {
        Usable found{};
        for (const KernelSet& set : kAllSets) {
            if (set.runsHere()) found.sets[found.count++] = set;
        }
        return found;
    }();
    return std::span(usable.sets).first(usable.count);
}

const KernelSet& ChosenKernelSet() {
    static const KernelSet& chosen = []() -> const KernelSet& {
        const std::span<const KernelSet> usable = UsableKernelSets();
        // A name this processor cannot run, or no set has, is passed over:
        // the tool still runs, as fast as it can.
        if (const char* wanted = std::getenv("TOVRUN_KERNEL")) {
            for (const KernelSet& set : usable) {
                if (set.name == wanted) return set;
            }
        }
        return usable.front();
    }();
    return chosen;
}
