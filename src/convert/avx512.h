#pragma once

// The AVX-512 kernels (AVX-512 BW, VBMI and VBMI2, with BMI2) and what they
// share. They are built from the same source twice:
// - for the tool, on x86-64, each function with a target attribute that
//   lets it use AVX-512 in a binary built for any x86-64; it runs only
//   where CpuRunsKernels() says so;
// - with TOVRUN_AVX512_ON_SIMDE, against SIMDe's portable AVX-512, for the
//   tests and the fuzz target alone, so that every machine checks the
//   kernels' bytes. That build must not see <immintrin.h>, whose types
//   SIMDe's aliases stand in for, so this header includes none of the
//   other sets' headers.
// Each build has its own inline namespace, so that both can be linked into
// one test binary without one's inline functions taking the other's place.

#if defined(TOVRUN_AVX512_ON_SIMDE)
#define TOVRUN_AVX512_KERNEL 1
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include "convert/simde_avx512_gaps.h"

#define TOVRUN_AVX512
#define TOVRUN_AVX512_ALWAYS_INLINE [[gnu::always_inline]] inline
#define TOVRUN_AVX512_BUILD on_simde

#elif defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOVRUN_AVX512_KERNEL 1
#include <cpuid.h>
#include <immintrin.h>

#define TOVRUN_AVX512_TARGET "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt"
#define TOVRUN_AVX512 [[gnu::target(TOVRUN_AVX512_TARGET)]]
#define TOVRUN_AVX512_ALWAYS_INLINE [[gnu::target(TOVRUN_AVX512_TARGET), gnu::always_inline]] inline
#define TOVRUN_AVX512_BUILD native
#endif

#ifdef TOVRUN_AVX512_KERNEL

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/convert_block.h"

namespace avx512 {
inline namespace TOVRUN_AVX512_BUILD {

#ifdef TOVRUN_AVX512_ON_SIMDE
inline bool CpuRunsKernels() { return true; }
#else
// Whether this processor has the instructions and the operating system
// saves the state they use: the mask registers and all 32 registers of 512
// bits (XCR0 bits 5 to 7) besides the SSE and AVX state (bits 1 and 2).
inline bool CpuRunsKernels() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_POPCNT) == 0) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned kEbxWanted = bit_AVX512F | bit_AVX512BW | bit_BMI2;
    constexpr unsigned kEcxWanted = bit_AVX512VBMI | bit_AVX512VBMI2;
    if ((ebx & kEbxWanted) != kEbxWanted || (ecx & kEcxWanted) != kEcxWanted) return false;
    unsigned savedLow = 0, savedHigh = 0;
    __asm__("xgetbv" : "=a"(savedLow), "=d"(savedHigh) : "c"(0));
    constexpr unsigned kZmmState = 0b1110'0110;
    return (savedLow & kZmmState) == kZmmState;
}
#endif

// ConvertBlock's contract, 64 bytes a step; call it only where
// CpuRunsKernels() is true.
BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);

// EchoLines' contract, 64 bytes a step; call it only where CpuRunsKernels()
// is true.
std::size_t EchoLines(std::span<const char> text, std::span<char> echo, bool& lineHasText);

constexpr std::size_t kStepBytes = 64;

TOVRUN_AVX512 inline __m512i Load(const char* from) { return _mm512_loadu_si512(from); }
TOVRUN_AVX512 inline void Store(char* to, __m512i bytes) { _mm512_storeu_si512(to, bytes); }

// A bit for each byte of `bytes` that is `wanted`.
TOVRUN_AVX512 inline std::uint64_t Where(__m512i bytes, char wanted) {
    return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(wanted));
}

// The bits set in `bits`.
constexpr std::size_t Count(std::uint64_t bits) { return static_cast<std::size_t>(std::popcount(bits)); }

// The mask of the first `count` bytes of a step, 0 to 64.
constexpr std::uint64_t FirstBytes(std::size_t count) {
    return count < kStepBytes ? (std::uint64_t{1} << count) - 1 : ~std::uint64_t{0};
}

}  // namespace TOVRUN_AVX512_BUILD
}  // namespace avx512

#endif
