#pragma once

// The AVX2 kernel set and what its kernels share: the target attribute that
// lets one function use AVX2 in a binary built for any x86-64, the check
// that the processor has it, and small helpers. Included anywhere; it holds
// something, and defines TOVRUN_AVX2_KERNEL, only where the set is built.

#include "convert/processor.h"

#ifdef TOVRUN_X86_64_KERNELS
#define TOVRUN_AVX2_KERNEL 1

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/convert_block.h"
#include "convert/x86_features.h"

#define TOVRUN_AVX2 [[gnu::target("avx2,popcnt,bmi")]]
#define TOVRUN_AVX2_ALWAYS_INLINE [[gnu::target("avx2,popcnt,bmi"), gnu::always_inline]] inline

namespace avx2 {

// Whether this processor runs the AVX2 kernels (which also use POPCNT and
// BMI1), and the operating system saves their registers.
inline bool RunsHere() { return x86::ThisProcessor().avx2Set; }

// ConvertBlock's contract, 32 bytes a step; call it only where RunsHere().
BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);

// EchoLines' contract, 32 bytes a step; call it only where RunsHere().
std::size_t EchoLines(std::span<const char> text, std::span<char> echo, bool& lineHasText);

// ConvertUtf8Block's contract, 32 bytes a step, ASCII and two-byte
// sequences in the vector; call it only where RunsHere().
BlockResult ConvertUtf8Block(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);

constexpr std::size_t kStepBytes = 32;

TOVRUN_AVX2 inline __m256i Load(const char* from) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)); }
TOVRUN_AVX2 inline void Store(char* to, __m256i bytes) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes); }

// A bit for each byte of `bytes` that is `wanted`.
TOVRUN_AVX2 inline std::uint32_t Where(__m256i bytes, char wanted) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(wanted))));
}

}  // namespace avx2

#endif
