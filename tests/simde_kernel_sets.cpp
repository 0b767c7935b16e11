// Built with the AVX-512 kernels' SIMDe build (TOVRUN_AVX512_ON_SIMDE).
#include "convert/avx512.h"
#include "kernel_sets_under_test.h"

namespace {

constexpr KernelSet kOnSimde[] = {
    {.name = "avx512_simde",
     .convert = avx512::ConvertBlock,
     .convertUtf8 = avx512::ConvertUtf8Block,
     .echo = avx512::EchoLines,
     .runsHere = avx512::RunsHere},
};

}  // namespace

std::span<const KernelSet> KernelSetsUnderTest() { return kOnSimde; }
