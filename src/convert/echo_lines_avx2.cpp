#include "convert/avx2.h"

#ifdef TOVRUN_AVX2_KERNEL

#include <bit>
#include <cstdint>

#include "convert/line_ends.h"
#include "convert/portable.h"
#include "convert/shuffle_controls.h"

namespace avx2 {
namespace {

using shuffle_controls::kCloses;
using shuffle_controls::kPacks;

// Writes the bytes of `lane` from `first` (0 or 8) that `kept` marks at `to`;
// returns how many. Stores 8 bytes.
TOVRUN_AVX2 inline std::size_t WritePacked(__m128i lane, int first, std::uint64_t kept, char* to) {
    __m128i control = _mm_load_si128(reinterpret_cast<const __m128i*>(kPacks[kept & 0xFF].data()));
    control = _mm_add_epi8(control, _mm_set1_epi8(static_cast<char>(first)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(lane, control));
    return static_cast<std::size_t>(std::popcount(kept & 0xFF));
}

// Writes the 16 bytes of `lane` at `to` but the one that the low 16 bits of
// `dropped` mark, if any; returns how many. Stores 16 bytes.
TOVRUN_AVX2 inline std::size_t WriteClosed(__m128i lane, std::uint64_t dropped, char* to) {
    // 16 for none, whatever the bits above say.
    const auto gap = static_cast<std::size_t>(std::countr_zero(dropped | 0x10000));
    const __m128i control = _mm_load_si128(reinterpret_cast<const __m128i*>(kCloses[gap].data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(lane, control));
    return 15 + gap / 16;
}

// Whether no 16 bytes of a step drop more than one: text whose lines are
// not very short or empty, where a line end drops its CR. Each group's
// x & (x - 1) at once: a group that drops none borrows from the one above,
// which at worst sends a step that drops one byte there the slower way.
constexpr bool AtMostOneInEach16(std::uint64_t dropped) {
    return (dropped & (dropped - 0x0001'0001'0001'0001)) == 0;
}

// Writes the bytes of a step that `kept` marks at `to`; returns how many.
// Stores up to 64 bytes, never past the step's own.
TOVRUN_AVX2_ALWAYS_INLINE std::size_t WriteKept(__m256i first, __m256i second, std::uint64_t kept, char* to) {
    const __m128i lanes[4] = {_mm256_castsi256_si128(first), _mm256_extracti128_si256(first, 1),
                              _mm256_castsi256_si128(second), _mm256_extracti128_si256(second, 1)};
    char* const start = to;
    if (const std::uint64_t dropped = ~kept; AtMostOneInEach16(dropped)) {
        // One shuffle for each 16 bytes, no branch on whether it drops a byte.
        for (std::size_t i = 0; i < 4; ++i) to += WriteClosed(lanes[i], dropped >> 16 * i, to);
    } else {
        for (std::size_t i = 0; i < 4; ++i) {
            to += WritePacked(lanes[i], 0, kept >> 16 * i, to);
            to += WritePacked(lanes[i], 8, kept >> (16 * i + 8), to);
        }
    }
    return static_cast<std::size_t>(to - start);
}

}  // namespace

// Two vectors a step, so that the masks and the branch are paid once for
// 64 bytes.
TOVRUN_AVX2 std::size_t EchoLines(std::span<const char> text, std::span<char> echo, bool& lineHasText) {
    constexpr std::size_t kEchoStep = 2 * kStepBytes;
    std::size_t read = 0;
    std::size_t written = 0;
    EchoStepMasks<std::uint64_t> masks(lineHasText);

    while (text.size() - read >= kEchoStep) {
        const __m256i first = Load(text.data() + read);
        const __m256i second = Load(text.data() + read + kStepBytes);
        const std::uint64_t lineFeeds = Where(first, '\n') | std::uint64_t{Where(second, '\n')} << 32;
        const bool nextIsLineFeed = text.size() - read > kEchoStep && text[read + kEchoStep] == '\n';
        written += WriteKept(first, second, masks.Kept(lineFeeds, nextIsLineFeed), echo.data() + written);
        read += kEchoStep;
    }

    if (read > 0) lineHasText = masks.LineHasText();
    return written + portable::EchoLines(text.subspan(read), echo.subspan(written), lineHasText);
}

}  // namespace avx2

#endif
