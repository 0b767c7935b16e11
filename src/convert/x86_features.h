#pragma once

// What this x86-64 processor, and the operating system that saves its
// registers, let the vector kernels use. Read once a process, with three
// CPUID instructions and XGETBV. The compiler's __builtin_cpu_supports would
// have its run-time read a dozen leaves in a constructor of every process,
// needed or not; on a virtual machine each CPUID is an exit to the
// hypervisor, several microseconds, which on a small file is a share of the
// run that shows.

#include <cpuid.h>

namespace x86 {

struct Features {
    bool avx2Set = false;    // AVX2, POPCNT and BMI1, with the ymm registers saved
    bool avx512Set = false;  // AVX-512 F, BW, VBMI and VBMI2, BMI2 and POPCNT, with the mask and zmm registers saved
};

inline Features ReadFeatures() {
    unsigned maxLeaf = 0, eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, maxLeaf, ebx, ecx, edx);
    unsigned leaf1Ecx = 0;
    __cpuid(1, eax, ebx, leaf1Ecx, edx);
    unsigned leaf7Ebx = 0, leaf7Ecx = 0;
    if (maxLeaf >= 7) __cpuid_count(7, 0, eax, leaf7Ebx, leaf7Ecx, edx);
    const auto bit = [](unsigned reg, int n) { return ((reg >> n) & 1u) != 0; };
    // XCR0, the registers the system saves on a switch; XGETBV is there only
    // once the system has turned it on (OSXSAVE).
    unsigned long long saved = 0;
    if (bit(leaf1Ecx, 27)) {
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        saved = (static_cast<unsigned long long>(high) << 32) | low;
    }
    const auto saves = [&](unsigned long long state) { return (saved & state) == state; };
    const bool popcnt = bit(leaf1Ecx, 23);
    const bool avx = bit(leaf1Ecx, 28) && saves(0x6);  // and the xmm and ymm registers saved
    Features features;
    features.avx2Set = avx && bit(leaf7Ebx, 5) && popcnt && bit(leaf7Ebx, 3);
    // The mask registers and all 32 zmm saved (XCR0 bits 5, 6 and 7).
    features.avx512Set = avx && saves(0xE0) && bit(leaf7Ebx, 16) && bit(leaf7Ebx, 30) && bit(leaf7Ecx, 1) &&
                         bit(leaf7Ecx, 6) && bit(leaf7Ebx, 8) && popcnt;
    return features;
}

inline const Features& ThisProcessor() {
    static const Features features = ReadFeatures();
    return features;
}

}  // namespace x86
