#include "convert/kernel_sets.h"

#include <array>
#include <cstdlib>
#include <iterator>

#include "convert/avx2.h"
#include "convert/avx512.h"
#include "convert/neon.h"
#include "convert/portable.h"

namespace {

// Each set is a namespace of src/convert with the same three names.
#define TOVRUN_KERNEL_SET(set) {.name = #set, .convert = set::ConvertBlock, .echo = set::EchoLines, .runsHere = set::RunsHere}

constexpr KernelSet kAllSets[] = {
#ifdef TOVRUN_AVX512_KERNEL
    TOVRUN_KERNEL_SET(avx512),
#endif
#ifdef TOVRUN_AVX2_KERNEL
    TOVRUN_KERNEL_SET(avx2),
#endif
#ifdef TOVRUN_NEON_KERNEL
    TOVRUN_KERNEL_SET(neon),
#endif
    TOVRUN_KERNEL_SET(portable),
};

#undef TOVRUN_KERNEL_SET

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
