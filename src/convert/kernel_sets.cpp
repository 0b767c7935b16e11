#include "convert/kernel_sets.h"

#include <array>
#include <cstdlib>
#include <iterator>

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
