#include "convert/kernel_sets.h"

#include <cstdlib>
#include <vector>

#include "convert/avx512.h"
#include "convert/block_kernels.h"
#include "convert/echo_kernels.h"

namespace {

bool Always() { return true; }

constexpr KernelSet kAllSets[] = {
#ifdef TOVRUN_AVX512_KERNEL
    {.name = "avx512", .convert = avx512::ConvertBlock, .echo = avx512::EchoLines, .runsHere = avx512::CpuRunsKernels},
#endif
#ifdef TOVRUN_AVX2_KERNEL
    {.name = "avx2", .convert = ConvertBlockAvx2, .echo = EchoLinesAvx2, .runsHere = CpuRunsAvx2Kernels},
#endif
#ifdef TOVRUN_NEON_KERNEL
    {.name = "neon", .convert = ConvertBlockNeon, .echo = EchoLinesNeon, .runsHere = CpuRunsNeonKernels},
#endif
    {.name = "portable", .convert = ConvertBlockPortable, .echo = EchoLinesPortable, .runsHere = Always},
};

}  // namespace

std::span<const KernelSet> BuiltKernelSets() { return kAllSets; }

std::span<const KernelSet> UsableKernelSets() {
    static const std::vector<KernelSet> usable = [] {
        std::vector<KernelSet> sets;
        for (const KernelSet& set : kAllSets) {
            if (set.runsHere()) sets.push_back(set);
        }
        return sets;
    }();
    return usable;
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
