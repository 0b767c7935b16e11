/*
 * Turns the LFs of each 64-byte step into a bit mask, has EchoStepMasks derive the bytes to keep,
 * and packs those 16 at a time. The masks object carries the open line's state from step to step.
 * A remainder shorter than a step goes to the portable kernel, which takes over that state.
 */
#include "convert/neon.h"

#ifdef TOVRUN_NEON_KERNEL

#include <bit>
#include <cstdint>

#include "convert/line_ends.h"
#include "convert/portable.h"
#include "convert/shuffle_controls.h"

namespace neon {
namespace {

using shuffle_controls::kPacks;

// Writes the bytes of `bytes` from `first` (0 or 8) that `kept` marks at
// `to`; returns how many. Stores 8 bytes.
inline std::size_t WritePacked(uint8x16_t bytes, std::uint8_t first, std::uint64_t kept, char* to) {
    // Adding 8 aims the same packing indices at the upper half of the vector.
    const uint8x8_t control = vadd_u8(vld1_u8(kPacks[kept & 0xFF].data()), vdup_n_u8(first));
    vst1_u8(reinterpret_cast<std::uint8_t*>(to), vqtbl1_u8(bytes, control));
    return static_cast<std::size_t>(std::popcount(kept & 0xFF));
}

}  // namespace

std::size_t EchoLines(std::span<const char> text, std::span<char> echo, bool& lineHasText) {
    std::size_t read = 0;
    std::size_t written = 0;
    EchoStepMasks<std::uint64_t> masks(lineHasText);

    while (text.size() - read >= kStepBytes) {
        const Step step = Load(text.data() + read);
        const std::uint64_t lineFeeds = Where(step, '\n');
        // A CR in byte 63 is dropped only if this peek finds an LF.
        const bool nextIsLineFeed = text.size() - read > kStepBytes && text[read + kStepBytes] == '\n';
        const std::uint64_t kept = masks.Kept(lineFeeds, nextIsLineFeed);

        char* to = echo.data() + written;
        for (std::size_t i = 0; i < step.size(); ++i) {
            const std::uint64_t keptHere = kept >> 16 * i;
            if ((keptHere & 0xFFFF) == 0xFFFF) {
                Store(to, step[i]);
                to += 16;
            } else {
                // Each store writes 8 bytes however few are kept; the next one starts after the
                // kept bytes and overwrites the surplus. Output never gets ahead of input, so this
                // stays within `echo`.
                to += WritePacked(step[i], 0, keptHere, to);
                to += WritePacked(step[i], 8, keptHere >> 8, to);
            }
        }
        written = static_cast<std::size_t>(to - echo.data());
        read += kStepBytes;
    }

    if (read > 0) lineHasText = masks.LineHasText();
    return written + portable::EchoLines(text.subspan(read), echo.subspan(written), lineHasText);
}

}  // namespace neon

#endif
