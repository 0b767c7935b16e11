#pragma once

// The NEON kernel set and what its kernels share: the check that the
// processor has Advanced SIMD, and small helpers. Included anywhere; it
// holds something, and defines TOVRUN_NEON_KERNEL, only where the set is
// built.

#include "convert/processor.h"

#ifdef TOVRUN_AARCH64_KERNELS
#define TOVRUN_NEON_KERNEL 1

#include <arm_neon.h>
#include <sys/auxv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/convert_block.h"
#include "convert/portable.h"

namespace neon {

// Whether this processor runs the NEON kernels. Every arm64 processor that
// Linux runs on has Advanced SIMD; the kernel says so all the same (GCC has
// no __builtin_cpu_supports for arm64).
inline bool RunsHere() { return (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0; }

// ConvertBlock's contract, 64 bytes a step; call it only where RunsHere().
BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);

// ConvertUtf8Block's contract: the portable kernel's, until this set has its own.
using portable::ConvertUtf8Block;

// EchoLines' contract, 64 bytes a step; call it only where RunsHere().
std::size_t EchoLines(std::span<const char> text, std::span<char> echo, bool& lineHasText);

// 64 bytes a step: four vectors, one bit of a 64-bit mask for each byte.
constexpr std::size_t kStepBytes = 64;
using Step = std::array<uint8x16_t, 4>;

inline Step Load(const char* from) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(from);
    return {vld1q_u8(bytes), vld1q_u8(bytes + 16), vld1q_u8(bytes + 32), vld1q_u8(bytes + 48)};
}
inline void Store(char* to, uint8x16_t bytes) { vst1q_u8(reinterpret_cast<std::uint8_t*>(to), bytes); }

// A bit for each byte of `step` that is `wanted`: each vector's matches
// weighted by their place in 8, then summed in pairs down to one byte per 8.
inline std::uint64_t Where(const Step& step, char wanted) {
    static constexpr std::uint8_t kPlaceBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t placeBits = vld1q_u8(kPlaceBits);
    const uint8x16_t match = vdupq_n_u8(static_cast<std::uint8_t>(wanted));
    uint8x16_t bits[4];
    for (std::size_t i = 0; i < 4; ++i) bits[i] = vandq_u8(vceqq_u8(step[i], match), placeBits);
    const uint8x16_t halves = vpaddq_u8(vpaddq_u8(bits[0], bits[1]), vpaddq_u8(bits[2], bits[3]));
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(halves, halves)), 0);
}

inline uint8x16_t Control(const std::array<unsigned char, 16>& control) { return vld1q_u8(control.data()); }

}  // namespace neon

#endif
