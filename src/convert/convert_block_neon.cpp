#include "convert/neon.h"

#ifdef TOVRUN_NEON_KERNEL

#include <bit>

#include "convert/case_table.h"
#include "convert/line_ends.h"
#include "convert/portable.h"
#include "convert/shuffle_controls.h"

namespace neon {
namespace {

using shuffle_controls::kGaps;
using shuffle_controls::kSpreads;

// The case table held in registers: tbx looks up 64 bytes at a time and
// leaves a byte whose index is out of its range alone, so three lookups,
// each with the byte moved down by its quarter's start, cover bytes 64 to
// 255. The first quarter holds no letter and maps to itself.
constexpr std::size_t kQuarter = 64;

consteval bool FirstQuarterIsIdentity(const case_table::Table& table) {
    for (std::size_t byte = 0; byte < kQuarter; ++byte) {
        if (table[byte] != byte) return false;
    }
    return true;
}
static_assert(FirstQuarterIsIdentity(case_table::kToUpper) && FirstQuarterIsIdentity(case_table::kToLower));

class TableMap {
public:
    explicit TableMap(const case_table::Table& table) {
        for (std::size_t q = 0; q < 3; ++q) quarters_[q] = vld1q_u8_x4(table.data() + kQuarter * (q + 1));
    }
    uint8x16_t Convert(uint8x16_t bytes) const {
        uint8x16_t converted = bytes;
        for (std::size_t q = 0; q < 3; ++q) {
            const uint8x16_t index = vsubq_u8(bytes, vdupq_n_u8(static_cast<std::uint8_t>(kQuarter * (q + 1))));
            converted = vqtbx4q_u8(converted, quarters_[q], index);
        }
        return converted;
    }

private:
    uint8x16x4_t quarters_[3];
};

// Writes the 16 bytes of `bytes` at `to`, with a CR before each LF that
// `bare` (16 bits) marks; returns the bytes written. The stores may reach up
// to 32 bytes from `to`, past what is written: `out` has room, since it
// holds twice the input and only LFs make the output outgrow the input.
inline std::size_t WriteWithCrs(uint8x16_t bytes, std::uint32_t bare, char* to) {
    const uint8x16_t crs = vdupq_n_u8('\r');
    if ((bare & (bare - 1)) == 0) {
        // At most one: a gap opened where it is (none for 16), the last byte
        // stored first where the gap pushes it. No branch on whether there is
        // one: in text whose lines are not very short that is guessed wrong.
        const auto gap = static_cast<std::size_t>(std::countr_zero(bare | 0x10000));
        Store(to + 1, bytes);
        Store(to, vqtbx1q_u8(crs, bytes, Control(kGaps[gap])));
        return 16 + static_cast<std::size_t>(std::popcount(bare));
    }
    // More: each 8 bytes spread out to make room for their CRs.
    const uint8x16_t secondEight = vdupq_n_u8(8);
    Store(to, vqtbx1q_u8(crs, bytes, Control(kSpreads[bare & 0xFF])));
    const std::size_t firstWritten = 8 + static_cast<std::size_t>(std::popcount(bare & 0xFF));
    Store(to + firstWritten,
                vqtbx1q_u8(crs, bytes, vaddq_u8(Control(kSpreads[bare >> 8 & 0xFF]), secondEight)));
    return 16 + static_cast<std::size_t>(std::popcount(bare));
}

}  // namespace

BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    const TableMap map(case_table::For(mode));
    std::size_t read = 0;
    std::size_t written = 0;
    std::size_t lineFeeds = 0;
    BareLineFeeds<std::uint64_t> lineEnds(afterCr);

    while (in.size() - read >= kStepBytes) {
        const Step step = Load(in.data() + read);
        const std::uint64_t lineFeedsHere = Where(step, '\n');
        const std::uint64_t carriageReturns = Where(step, '\r');
        const std::uint64_t bare = lineEnds.Of(lineFeedsHere, carriageReturns);
        lineFeeds += static_cast<std::size_t>(std::popcount(lineFeedsHere));
        lineEnds.Pass(carriageReturns);
        read += kStepBytes;

        for (std::size_t i = 0; i < step.size(); ++i) {
            const uint8x16_t converted = map.Convert(step[i]);
            if (bare == 0) {
                Store(out.data() + written, converted);
                written += 16;
            } else {
                written += WriteWithCrs(converted, static_cast<std::uint32_t>(bare >> 16 * i & 0xFFFF), out.data() + written);
            }
        }
    }

    const BlockResult tail = portable::ConvertBlock(in.subspan(read), out.subspan(written), mode, lineEnds.AfterCr());
    return {.written = written + tail.written, .lineFeeds = lineFeeds + tail.lineFeeds};
}

}  // namespace neon

#endif
