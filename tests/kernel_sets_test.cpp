#include "convert/kernel_sets.h"

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

void UnsetEnvironment(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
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

#if defined(__x86_64__)
// What this processor and its operating system let a program use, asked of
// the processor itself with CPUID and XGETBV, apart from the sets' own
// checks (x86_features.h): a mistake there must not be repeated here.
struct X86Features {
    unsigned leaf1Ecx = 0;
    unsigned leaf7Ebx = 0;
    unsigned leaf7Ecx = 0;
    unsigned long long savedState = 0;  // XCR0: the registers the system saves on a switch

    X86Features() {
        unsigned eax = 0, ebx = 0, edx = 0;
        if (__get_cpuid_count(1, 0, &eax, &ebx, &leaf1Ecx, &edx) == 0) leaf1Ecx = 0;
        if (__get_cpuid_count(7, 0, &eax, &leaf7Ebx, &leaf7Ecx, &edx) == 0) leaf7Ebx = leaf7Ecx = 0;
        if (leaf1Ecx & (1u << 27)) {  // OSXSAVE: the system has turned XGETBV on
            unsigned low = 0, high = 0;
            __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
            savedState = (static_cast<unsigned long long>(high) << 32) | low;
        }
    }
    bool Leaf1Ecx(int bit) const { return (leaf1Ecx >> bit) & 1; }
    bool Leaf7Ebx(int bit) const { return (leaf7Ebx >> bit) & 1; }
    bool Leaf7Ecx(int bit) const { return (leaf7Ecx >> bit) & 1; }
    bool Saves(unsigned long long state) const { return (savedState & state) == state; }

    // xmm and ymm (XCR0 bits 1 and 2), and AVX itself.
    bool Avx() const { return Leaf1Ecx(28) && Saves(0x6); }
    // What the AVX2 kernels are built for: AVX2, POPCNT, BMI1.
    bool Avx2Set() const { return Avx() && Leaf7Ebx(5) && Leaf1Ecx(23) && Leaf7Ebx(3); }
    // What the AVX-512 kernels are built for: AVX-512 F, BW, VBMI and VBMI2,
    // BMI2 and POPCNT, with the mask registers and all 32 zmm saved (XCR0
    // bits 5, 6 and 7).
    bool Avx512Set() const {
        return Avx() && Saves(0xE0) && Leaf7Ebx(16) && Leaf7Ebx(30) && Leaf7Ecx(1) && Leaf7Ecx(6) && Leaf7Ebx(8) &&
               Leaf1Ecx(23);
    }
};
#endif

// Whether this processor runs the kernel set `name`, by the test's own
// look at it; nullopt for a set it does not know.
std::optional<bool> RunsHereByOwnLook(std::string_view name) {
    if (name == "portable") return true;
#if defined(__x86_64__)
    static const X86Features features;
    if (name == "avx512") return features.Avx512Set();
    if (name == "avx2") return features.Avx2Set();
#elif defined(__aarch64__)
    if (name == "neon") return true;  // Advanced SIMD is part of every arm64 processor
#endif
    return std::nullopt;
}

// The sets this processor runs are the built ones that it has the
// instructions for, as the test finds on its own, in the table's order,
// fastest first, and the portable set last, which runs anywhere; the first
// is the one that runs by default. The log names it.
TEST(ChosenKernelSet, IsTheFastestThisProcessorHas) {
    std::vector<std::string_view> runHere;
    for (const KernelSet& set : BuiltKernelSets()) {
        const std::optional<bool> runs = RunsHereByOwnLook(set.name);
        if (!runs) ADD_FAILURE() << "the test cannot tell whether this processor runs the set " << set.name;
        if (runs.value_or(false)) runHere.push_back(set.name);
    }
    std::vector<std::string_view> usable;
    for (const KernelSet& set : UsableKernelSets()) usable.push_back(set.name);
    std::cout << "kernel set chosen here: " << usable.front() << '\n';
    EXPECT_EQ(usable, runHere);
    EXPECT_EQ(usable.back(), "portable");
    ASSERT_FALSE(runHere.empty());
    const std::string_view fastest = runHere.front();
    EXPECT_EXIT(
        {
            UnsetEnvironment("TOVRUN_KERNEL");
            std::_Exit(ChosenKernelSet().name == fastest ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "the set chosen by default is not " << fastest;
}

// The tool's tests run once with each set built: tests/CMakeLists.txt reads
// them from the list that the table is made of, and finds the same.
TEST(BuiltKernelSets, AreThoseTheToolsTestsRunWith) {
    std::string names;
    for (const KernelSet& set : BuiltKernelSets()) {
        if (!names.empty()) names += ',';
        names += set.name;
    }
    EXPECT_EQ(names, TOVRUN_TESTED_KERNEL_SETS);
}

}  // namespace
