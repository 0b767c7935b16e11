#pragma once

// What the AVX2 kernels share: the target attribute that lets one function
// use AVX2 in a binary built for any x86-64, the check that the processor
// has it, and small helpers. Only included where TOVRUN_AVX2_KERNEL is set.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOVRUN_AVX2_KERNEL 1

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define TOVRUN_AVX2 [[gnu::target("avx2,popcnt,bmi")]]
#define TOVRUN_AVX2_ALWAYS_INLINE [[gnu::target("avx2,popcnt,bmi"), gnu::always_inline]] inline

// Whether this processor runs the AVX2 kernels (which also use POPCNT and BMI1).
inline bool CpuRunsAvx2Kernels() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}

namespace avx2 {

constexpr std::size_t kStepBytes = 32;

TOVRUN_AVX2 inline __m256i Load(const char* from) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)); }
TOVRUN_AVX2 inline void Store(char* to, __m256i bytes) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes); }

// A bit for each byte of `bytes` that is `wanted`.
TOVRUN_AVX2 inline std::uint32_t Where(__m256i bytes, char wanted) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(wanted))));
}

}  // namespace avx2

#endif
