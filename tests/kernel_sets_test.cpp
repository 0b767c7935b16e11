#include "convert/kernel_sets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/avx2.h"
#include "convert/neon.h"

namespace {

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// Each usable set can be forced, and a name none has falls back to the
// fastest. The choice is made once a process, so each is made in a child.
TEST(ChosenKernelSet, IsTheOneTovrunKernelNamesOrTheFastest) {
    std::vector<std::pair<std::string, std::string_view>> cases = {{"no-such-set", UsableKernelSets().front().name}};
    for (const KernelSet& set : UsableKernelSets()) cases.emplace_back(set.name, set.name);
    // GoogleTest forks the child where it can (a fresh start of the tests
    // would not run under qemu-user) and starts it anew on Windows; before
    // this, nothing in the process has made the choice.
    for (const auto& [wanted, chosen] : cases) {
        EXPECT_EXIT(
            {
                SetEnvironment("TOVRUN_KERNEL", wanted);
                std::_Exit(ChosenKernelSet().name == chosen ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << "TOVRUN_KERNEL=" << wanted;
    }
}

// The fastest set this processor has is the one that runs by default (as
// the test above shows): NEON on arm64; on x86-64, AVX-512 where it runs,
// else AVX2. Whether AVX-512 runs is asked of the compiler's run-time, which
// checks the processor and what the operating system saves in its own way.
// The log names the set.
TEST(ChosenKernelSet, IsTheFastestThisProcessorHas) {
    std::string_view fastest = "portable";
#if defined(TOVRUN_NEON_KERNEL)
    fastest = "neon";
#elif defined(TOVRUN_AVX2_KERNEL)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2")) {
        fastest = "avx512";
    } else if (avx2::RunsHere()) {
        fastest = "avx2";
    }
#endif
    std::cout << "kernel set chosen here: " << UsableKernelSets().front().name << '\n';
    EXPECT_EQ(UsableKernelSets().front().name, fastest);
}

}  // namespace
