#pragma once

// The AVX-512 kernels (AVX-512 BW, VBMI and VBMI2, with BMI2) and what they
// share. They are built from the same source twice:
// - for the tool, on x86-64, each function with a target attribute that
//   lets it use AVX-512 in a binary built for any x86-64; it runs only
//   where RunsHere() says so;
// - with TOVRUN_AVX512_ON_SIMDE, against SIMDe's portable AVX-512, for the
//   tests and the fuzz target alone, so that every machine checks the
//   kernels' bytes. That build must not see <immintrin.h>, whose types
//   SIMDe's aliases stand in for, so this header includes none of the
//   other vector sets' headers.
// Each build has its own inline namespace, so that both can be linked into
// one test binary without one's inline functions taking the other's place.

#include "convert/processor.h"

#if defined(TOVRUN_AVX512_ON_SIMDE)
#define TOVRUN_AVX512_KERNEL 1
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include "convert/simde_avx512_gaps.h"

#define TOVRUN_AVX512
#define TOVRUN_AVX512_ALWAYS_INLINE [[gnu::always_inline]] inline
#define TOVRUN_AVX512_BUILD on_simde

#elif defined(TOVRUN_X86_64_KERNELS)
#define TOVRUN_AVX512_KERNEL 1
#include <immintrin.h>

#include "convert/x86_features.h"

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
inline bool RunsHere() { return true; }
#else
// Whether this processor runs the AVX-512 kernels, counted only where the
// operating system saves the mask registers and all 32 registers of 512
// bits (XCR0).
inline bool RunsHere() { return x86::ThisProcessor().avx512Set; }
#endif

// ConvertBlock's contract, 64 bytes a step; call it only where RunsHere().
BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);

// EchoLines' contract, 64 bytes a step; call it only where RunsHere().
std::size_t EchoLines(std::span<const char> text, std::span<char> echo, bool& lineHasText);

// ConvertUtf8Block's contract, 64 bytes a step, ASCII and two-byte
// sequences in the vector; call it only where RunsHere().
BlockResult ConvertUtf8Block(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);

constexpr std::size_t kStepBytes = 64;

TOVRUN_AVX512 inline __m512i Load(const char* from) { return _mm512_loadu_si512(from); }
TOVRUN_AVX512 inline void Store(char* to, __m512i bytes) { _mm512_storeu_si512(to, bytes); }

// A bit for each byte of `bytes` that is `wanted`.
TOVRUN_AVX512 inline std::uint64_t Where(__m512i bytes, char wanted) {
    return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(wanted));
}

// `value`, which the compiler may no longer treat as a constant. GCC makes
// a loop's byte constants again at each use, a move and a broadcast, where
// they would fit in registers; a kernel passes them through this once,
// before its loop.
TOVRUN_AVX512_ALWAYS_INLINE __m512i InRegister(__m512i value) {
#ifndef TOVRUN_AVX512_ON_SIMDE
    asm("" : "+v"(value));
#endif
    return value;
}

// The bits set in `bits`.
constexpr std::size_t Count(std::uint64_t bits) { return static_cast<std::size_t>(std::popcount(bits)); }

// The mask of the first `count` bytes of a step, 0 to 64.
constexpr std::uint64_t FirstBytes(std::size_t count) {
    return count < kStepBytes ? (std::uint64_t{1} << count) - 1 : ~std::uint64_t{0};
}

// Where 32 bytes go once a CR is put before each LF that `bare` marks: bit
// i is set where output byte i is one of them, clear where it is a CR put
// in. Each byte has two places, one for a CR (kept only before a bare LF)
// and its own; pext drops the places not kept.
TOVRUN_AVX512 inline std::uint64_t OwnPlaces(std::uint32_t bare) {
    constexpr std::uint64_t kCrPlaces = 0x5555'5555'5555'5555;
    constexpr std::uint64_t kOwnPlaces = ~kCrPlaces;
    return _pext_u64(kOwnPlaces, _pdep_u64(bare, kCrPlaces) | kOwnPlaces);
}

// The first 32 bytes of `bytes` with a CR before each LF that `bare`
// marks: 32 + popcount(bare) bytes at the start of the result.
TOVRUN_AVX512 inline __m512i WithCrs(__m512i bytes, std::uint32_t bare) {
    return _mm512_mask_expand_epi8(_mm512_set1_epi8('\r'), OwnPlaces(bare), bytes);
}

// The last 32 bytes of `bytes`, moved to the front.
TOVRUN_AVX512 inline __m512i UpperHalf(__m512i bytes) {
    const __m512i upperQuadWords = _mm512_set_epi64(7, 6, 5, 4, 7, 6, 5, 4);
    return _mm512_permutex2var_epi64(bytes, upperQuadWords, bytes);
}

}  // namespace TOVRUN_AVX512_BUILD
}  // namespace avx512

#endif
