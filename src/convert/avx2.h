#pragma once

// The AVX2 kernel set and what its kernels share: the target attribute that
// lets one function use AVX2 in a binary built for any x86-64, the check
// that the processor has it, and small helpers. Included anywhere; it holds
// something, and defines TOVRUN_AVX2_KERNEL, only where the set is built.

#include "convert/processor.h"

#ifdef TOVRUN_X86_64_KERNELS
#define TOVRUN_AVX2_KERNEL 1

#include <immintrin.h>

#include <array>
#include <bit>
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

// For WriteWithCrs: flags for the byte at distance d from the place of a
// CR, from -33 to 31, at kCrFlagsAt + d: bit 7 for the bytes after the
// place, which move on by one, and bit 6 for the place itself.
inline constexpr std::size_t kCrFlagsAt = 33;
consteval std::array<unsigned char, 96> MakeCrFlags() {
    std::array<unsigned char, 96> flags{};
    for (std::size_t at = kCrFlagsAt; at < kCrFlagsAt + kStepBytes; ++at) flags[at] = at == kCrFlagsAt ? 0x40 : 0x80;
    return flags;
}
alignas(32) inline constexpr std::array<unsigned char, 96> kCrFlags = MakeCrFlags();

// Whether `bare` marks at most two LFs, as a step of text whose lines are
// 16 bytes or longer has.
constexpr bool AtMostTwo(std::uint32_t bare) {
    const std::uint32_t afterFirst = bare & (bare - 1);
    return (afterFirst & (afterFirst - 1)) == 0;
}

// Writes the 32 bytes of `converted` at `to` with a CR before each of the
// at most two LFs that `bare` marks; returns the bytes written. Branch-free,
// since whether a step holds a line end, and where, cannot be guessed: two
// flag loads say which bytes move by one and which by two, and where each
// CR goes. The stores reach 34 bytes from `to`, past what is written.
TOVRUN_AVX2_ALWAYS_INLINE std::size_t WriteWithCrs(__m256i converted, std::uint32_t bare, char* to) {
    const auto firstCr = static_cast<std::size_t>(std::countr_zero(bare));  // 32: none
    const auto secondLineFeed = static_cast<std::size_t>(std::countr_zero(bare & (bare - 1)));  // 32: none
    const char* flags = reinterpret_cast<const char*>(kCrFlags.data()) + kCrFlagsAt;
    const __m256i afterFirst = Load(flags - firstCr);
    const __m256i afterSecond = Load(flags - 1 - secondLineFeed);  // its CR comes after the first one
    // The bytes one and two places later, across the two lanes.
    const __m256i lowLaneHigh = _mm256_permute2x128_si256(converted, converted, 0x08);
    __m256i spread = _mm256_blendv_epi8(converted, _mm256_alignr_epi8(converted, lowLaneHigh, 15), afterFirst);
    spread = _mm256_blendv_epi8(spread, _mm256_alignr_epi8(converted, lowLaneHigh, 14), afterSecond);
    const __m256i crPlaces = _mm256_or_si256(afterFirst, afterSecond);
    spread = _mm256_blendv_epi8(spread, _mm256_set1_epi8('\r'), _mm256_add_epi8(crPlaces, crPlaces));
    const auto crs = static_cast<std::size_t>(std::popcount(bare));
    // The last bytes, pushed past the 32 by the CRs, go first; then the
    // second CR, which `spread` holds only when it falls before byte 32.
    Store(to + crs, converted);
    to[secondLineFeed + 1] = '\r';
    Store(to, spread);
    return kStepBytes + crs;
}

// A bit for each byte of `bytes` that is `wanted`.
TOVRUN_AVX2 inline std::uint32_t Where(__m256i bytes, char wanted) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(wanted))));
}

}  // namespace avx2

#endif
