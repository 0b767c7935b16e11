#include "convert/avx2.h"

#ifdef TOVRUN_AVX2_KERNEL

#include <bit>
#include <cstdint>

#include "convert/line_ends.h"
#include "convert/portable.h"
#include "convert/shuffle_controls.h"

namespace avx2 {
namespace {

using shuffle_controls::kPacks;

// Writes the bytes of `lane` from `first` (0 or 8) that `kept` marks at `to`;
// returns how many. Stores 8 bytes.
TOVRUN_AVX2 inline std::size_t WritePacked(__m128i lane, int first, std::uint32_t kept, char* to) {
    __m128i control = _mm_load_si128(reinterpret_cast<const __m128i*>(kPacks[kept & 0xFF].data()));
    control = _mm_add_epi8(control, _mm_set1_epi8(static_cast<char>(first)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(lane, control));
    return static_cast<std::size_t>(std::popcount(kept & 0xFF));
}

}  // namespace

TOVRUN_AVX2 std::size_t EchoLines(std::span<const char> text, std::span<char> echo, bool& lineHasText) {
    std::size_t read = 0;
    std::size_t written = 0;
    EchoStepMasks<std::uint32_t> masks(lineHasText);

    while (text.size() - read >= kStepBytes) {
        const __m256i bytes = Load(text.data() + read);
        const std::uint32_t lineFeeds = Where(bytes, '\n');
        const bool nextIsLineFeed = text.size() - read > kStepBytes && text[read + kStepBytes] == '\n';
        const std::uint32_t kept = masks.Kept(lineFeeds, nextIsLineFeed);

        const __m128i low = _mm256_castsi256_si128(bytes);
        const __m128i high = _mm256_extracti128_si256(bytes, 1);
        char* to = echo.data() + written;
        to += WritePacked(low, 0, kept, to);
        to += WritePacked(low, 8, kept >> 8, to);
        to += WritePacked(high, 0, kept >> 16, to);
        to += WritePacked(high, 8, kept >> 24, to);
        written = static_cast<std::size_t>(to - echo.data());
        read += kStepBytes;
    }

    if (read > 0) lineHasText = masks.LineHasText();
    return written + portable::EchoLines(text.subspan(read), echo.subspan(written), lineHasText);
}

}  // namespace avx2

#endif
