#include "convert/echo_kernels.h"

#ifdef TOVRUN_AVX2_KERNEL

#include <bit>
#include <cstdint>

#include "convert/shuffle_controls.h"

namespace {

using avx2::kStepBytes;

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

TOVRUN_AVX2 std::size_t EchoLinesAvx2(std::span<const char> text, std::span<char> echo, bool& lineHasText) {
    std::size_t read = 0;
    std::size_t written = 0;
    // The LFs of the step before, as bits; an empty line open at the start
    // counts as an LF just before it.
    std::uint32_t lineFeedsBefore = lineHasText ? 0 : std::uint32_t{1} << 31;
    bool nextIsLineFeed = false;

    while (text.size() - read >= kStepBytes) {
        const __m256i bytes = avx2::Load(text.data() + read);
        const std::uint32_t lineFeeds = avx2::Where(bytes, '\n');
        // Every LF follows a CR: the CR before each LF is dropped, and so is
        // an LF whose line is empty, which is one two bytes after an LF.
        nextIsLineFeed = text.size() - read > kStepBytes && text[read + kStepBytes] == '\n';
        const std::uint32_t lineEndCrs = lineFeeds >> 1 | std::uint32_t{nextIsLineFeed} << 31;
        const std::uint32_t emptyLineFeeds = lineFeeds & (lineFeeds << 2 | lineFeedsBefore >> 30);
        const std::uint32_t kept = ~(lineEndCrs | emptyLineFeeds);

        const __m128i low = _mm256_castsi256_si128(bytes);
        const __m128i high = _mm256_extracti128_si256(bytes, 1);
        char* to = echo.data() + written;
        to += WritePacked(low, 0, kept, to);
        to += WritePacked(low, 8, kept >> 8, to);
        to += WritePacked(high, 0, kept >> 16, to);
        to += WritePacked(high, 8, kept >> 24, to);
        written = static_cast<std::size_t>(to - echo.data());
        lineFeedsBefore = lineFeeds;
        read += kStepBytes;
    }

    if (read > 0) {
        // The line open after the last step has text unless it is empty or
        // only the CR of the LF that comes next.
        const int lastLineFeed = 31 - std::countl_zero(lineFeedsBefore);
        lineHasText = lineFeedsBefore == 0 ? true : lastLineFeed < (nextIsLineFeed ? 30 : 31);
    }
    return written + EchoLinesPortable(text.subspan(read), echo.subspan(written), lineHasText);
}

#endif
