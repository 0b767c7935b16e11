#include "convert/avx512.h"

#ifdef TOVRUN_AVX512_KERNEL

#include <cstdint>

#include "convert/line_ends.h"

namespace avx512 {
inline namespace TOVRUN_AVX512_BUILD {

TOVRUN_AVX512 std::size_t EchoLines(std::span<const char> text, std::span<char> echo, bool& lineHasText) {
    std::size_t read = 0;
    std::size_t written = 0;
    EchoStepMasks<std::uint64_t> masks(lineHasText);

    // Whole steps with a byte after them, which tells whether a CR that ends
    // the step ends a line; two at a time where they can, the second's LFs
    // telling the first. The echo is never longer than the text, so `echo`
    // has room for full-width stores.
    while (text.size() - read > 2 * kStepBytes) {
        const __m512i first = Load(text.data() + read);
        const __m512i second = Load(text.data() + read + kStepBytes);
        const std::uint64_t secondLineFeeds = Where(second, '\n');
        const std::uint64_t firstKept = masks.Kept(Where(first, '\n'), (secondLineFeeds & 1) != 0);
        const std::uint64_t secondKept = masks.Kept(secondLineFeeds, text[read + 2 * kStepBytes] == '\n');
        Store(echo.data() + written, _mm512_maskz_compress_epi8(firstKept, first));
        written += Count(firstKept);
        Store(echo.data() + written, _mm512_maskz_compress_epi8(secondKept, second));
        written += Count(secondKept);
        read += 2 * kStepBytes;
    }
    if (text.size() - read > kStepBytes) {
        const __m512i bytes = Load(text.data() + read);
        const std::uint64_t kept = masks.Kept(Where(bytes, '\n'), text[read + kStepBytes] == '\n');
        Store(echo.data() + written, _mm512_maskz_compress_epi8(kept, bytes));
        written += Count(kept);
        read += kStepBytes;
    }

    // The last step, whole or not, with nothing after it: masked loads and
    // stores touch only its bytes.
    const std::size_t last = text.size() - read;
    if (last == 0) return written;
    const __m512i bytes = _mm512_maskz_loadu_epi8(FirstBytes(last), text.data() + read);
    const std::uint64_t lineFeeds = Where(bytes, '\n');
    const std::uint64_t kept = masks.Kept(lineFeeds, false) & FirstBytes(last);
    _mm512_mask_storeu_epi8(echo.data() + written, FirstBytes(Count(kept)), _mm512_maskz_compress_epi8(kept, bytes));
    lineHasText = masks.LineHasText(last);
    return written + Count(kept);
}

}  // namespace TOVRUN_AVX512_BUILD
}  // namespace avx512

#endif
