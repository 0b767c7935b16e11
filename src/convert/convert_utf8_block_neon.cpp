#include "convert/neon.h"

#ifdef TOVRUN_NEON_KERNEL

#include <bit>
#include <cstdint>

#include "convert/line_ends.h"
#include "convert/portable.h"
#include "convert/shuffle_controls.h"
#include "convert/two_byte_case.h"
#include "convert/utf8_steps.h"

namespace neon {
namespace {

using Kinds = utf8_steps::ByteKinds<std::uint64_t>;
using Pairs = utf8_steps::Pairs<std::uint64_t>;
using LineEnds = BareLineFeeds<std::uint64_t>;

inline uint8x16_t Splat(unsigned char byte) { return vdupq_n_u8(byte); }

// A bit for each byte of `flags` (each all ones or zero): each vector's
// flags weighted by their place in 8, then summed in pairs down to one byte
// per 8.
inline std::uint64_t Bits(const Step& flags) {
    static constexpr std::uint8_t kPlaceBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t placeBits = vld1q_u8(kPlaceBits);
    uint8x16_t bits[4];
    for (std::size_t i = 0; i < 4; ++i) bits[i] = vandq_u8(flags[i], placeBits);
    const uint8x16_t halves = vpaddq_u8(vpaddq_u8(bits[0], bits[1]), vpaddq_u8(bits[2], bits[3]));
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(halves, halves)), 0);
}

// A byte for each bit of `bits`: all ones where it is set.
inline Step BytesOf(std::uint64_t bits) {
    static constexpr std::uint8_t kPlaceBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t placeBits = vld1q_u8(kPlaceBits);
    Step bytes;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto low = static_cast<std::uint8_t>(bits >> 16 * i);
        const auto high = static_cast<std::uint8_t>(bits >> (16 * i + 8));
        bytes[i] = vtstq_u8(vcombine_u8(vdup_n_u8(low), vdup_n_u8(high)), placeBits);
    }
    return bytes;
}

template <typename Each>
inline Step EachVector(Each each) {
    return {each(0), each(1), each(2), each(3)};
}

inline bool AnyHigh(const Step& step) {
    const uint8x16_t all = vorrq_u8(vorrq_u8(step[0], step[1]), vorrq_u8(step[2], step[3]));
    return vmaxvq_u8(all) >= 0x80;
}

// A-Z or a-z, whichever `mode` changes, moved to the other case.
inline uint8x16_t ConvertAscii(uint8x16_t bytes, CaseMode mode) {
    const bool upper = mode == CaseMode::Upper;
    const uint8x16_t letters = vcltq_u8(vsubq_u8(bytes, Splat(upper ? 'a' : 'A')), Splat(26));
    return vaddq_u8(bytes, vandq_u8(letters, Splat(upper ? 0xE0 : 0x20)));
}

inline Kinds KindsOf(const Step& step) {
    const Step high = EachVector([&](std::size_t i) { return vcgeq_u8(step[i], Splat(0x80)); });
    // As signed bytes the continuations are the least, below -64.
    const Step continuations =
        EachVector([&](std::size_t i) { return vcltq_s8(vreinterpretq_s8_u8(step[i]), vdupq_n_s8(-64)); });
    const Step leads =
        EachVector([&](std::size_t i) { return vcltq_u8(vsubq_u8(step[i], Splat(0xC2)), Splat(0xDF - 0xC2 + 1)); });
    using namespace utf8_steps;
    const Step keptLeads = EachVector([&](std::size_t i) { return vceqq_u8(step[i], Splat(kKeptLead)); });
    const Step keptSeconds = EachVector([&](std::size_t i) {
        return vcltq_u8(vsubq_u8(step[i], Splat(kKeptSecondFirst)), Splat(kKeptSecondLast - kKeptSecondFirst + 1));
    });
    return {.high = Bits(high),
            .leads = Bits(leads),
            .continuations = Bits(continuations),
            .keptLeads = Bits(keptLeads),
            .keptSeconds = Bits(keptSeconds)};
}

// The 128-entry lookup of one of a window's tables by `entries`, 0 to 127:
// tbl gives zero for an entry past its 64, and tbx keeps what the first
// lookup gave for one before its own.
inline uint8x16_t LookUp(const uint8x16x4_t (&table)[2], uint8x16_t entries) {
    return vqtbx4q_u8(vqtbl4q_u8(table[0], entries), table[1], vsubq_u8(entries, Splat(64)));
}

// Adds to each two-byte sequence of `step` before `end` (a mask) the gains
// of its window (two_byte_case), in `converted`; returns the leads among
// them whose mapping is not two bytes long. `from` is where `step` was
// read, for the lead that picks the next window.
inline std::uint64_t ConvertPairs(const Step& step, const Pairs& pairs, std::uint64_t end, const char* from,
                                  const two_byte_case::Windows& windows, Step& converted) {
    const uint8x16_t zeros = Splat(0);
    const Step atLeads = BytesOf(pairs.leads);
    const Step atContinuations = BytesOf(pairs.continuations);
    Step entries;
    Step windowLeads;
    for (std::size_t i = 0; i < 4; ++i) {
        // The bytes one place earlier and one later, across the vectors.
        const uint8x16_t previous = vextq_u8(i == 0 ? zeros : step[i - 1], step[i], 15);
        const uint8x16_t next = vextq_u8(step[i], i == 3 ? zeros : step[i + 1], 1);
        // Both bytes of each sequence with its lead, and with its continuation.
        const uint8x16_t leads = vbslq_u8(atContinuations[i], previous, step[i]);
        const uint8x16_t continuations = vbslq_u8(atLeads[i], next, step[i]);
        // The entry: the lead's low bit at bit 6, the continuation's six below.
        entries[i] = vorrq_u8(vandq_u8(continuations, Splat(0x3F)), vandq_u8(vshlq_n_u8(leads, 6), Splat(0x40)));
        windowLeads[i] = vandq_u8(leads, Splat(0xFE));
    }

    std::uint64_t left = (pairs.leads | pairs.continuations) & end;
    std::uint64_t otherLength = 0;
    while (left != 0) {
        const auto lead = static_cast<unsigned char>(from[std::countr_zero(left)]);
        const two_byte_case::Window& window = windows[two_byte_case::WindowOf(lead)];
        const uint8x16_t windowLead = Splat(lead & 0xFE);
        const Step sameLead = EachVector([&](std::size_t i) { return vceqq_u8(windowLeads[i], windowLead); });
        const std::uint64_t inWindow = Bits(sameLead) & left;
        const uint8x16x4_t leadTable[2] = {vld1q_u8_x4(window.leadGains.data()), vld1q_u8_x4(window.leadGains.data() + 64)};
        const uint8x16x4_t continuationTable[2] = {vld1q_u8_x4(window.continuationGains.data()),
                                                   vld1q_u8_x4(window.continuationGains.data() + 64)};
        const Step taken = BytesOf(inWindow);
        Step otherLengthLeads;
        for (std::size_t i = 0; i < 4; ++i) {
            const uint8x16_t leadGains = LookUp(leadTable, entries[i]);
            const uint8x16_t gains = vbslq_u8(atLeads[i], leadGains, LookUp(continuationTable, entries[i]));
            converted[i] = vaddq_u8(converted[i], vandq_u8(gains, taken[i]));
            otherLengthLeads[i] = vceqq_u8(leadGains, Splat(two_byte_case::kOtherLength));
        }
        otherLength |= Bits(otherLengthLeads) & inWindow & pairs.leads;
        left &= ~inWindow;
    }
    return otherLength;
}

using shuffle_controls::kGaps;
using shuffle_controls::kSpreads;

// Writes the 16 bytes of `bytes` at `to`, with a CR before each LF that
// `bare` (16 bits) marks. The stores may reach up to 32 bytes from `to`.
inline void WriteWithCrs(uint8x16_t bytes, std::uint32_t bare, char* to) {
    const uint8x16_t crs = Splat('\r');
    if ((bare & (bare - 1)) == 0) {
        // At most one: a gap opened where it is (none for 16), the last byte
        // stored first where the gap pushes it.
        const auto gap = static_cast<std::size_t>(std::countr_zero(bare | 0x10000));
        Store(to + 1, bytes);
        Store(to, vqtbx1q_u8(crs, bytes, Control(kGaps[gap])));
        return;
    }
    // More: each 8 bytes spread out to make room for their CRs.
    Store(to, vqtbx1q_u8(crs, bytes, Control(kSpreads[bare & 0xFF])));
    const std::size_t firstWritten = 8 + static_cast<std::size_t>(std::popcount(bare & 0xFF));
    Store(to + firstWritten, vqtbx1q_u8(crs, bytes, vaddq_u8(Control(kSpreads[bare >> 8 & 0xFF]), Splat(8))));
}

// Writes the first `count` bytes of `converted` at `to`, with a CR before
// each LF that `bare` marks (none past `count`); returns the bytes written.
// The stores may reach 128 bytes from `to`, past what is written.
inline std::size_t WriteStep(const Step& converted, std::uint64_t bare, std::size_t count, char* to) {
    if (bare == 0) {
        for (std::size_t i = 0; i < 4; ++i) Store(to + 16 * i, converted[i]);
        return count;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; 16 * i < count; ++i) {
        const auto vectorBare = static_cast<std::uint32_t>(bare >> 16 * i & 0xFFFF);
        WriteWithCrs(converted[i], vectorBare, to + at);
        at += 16 + static_cast<std::size_t>(std::popcount(vectorBare));
    }
    return count + static_cast<std::size_t>(std::popcount(bare));
}

struct Progress {
    utf8_steps::Position at;
    std::size_t lineFeeds;
    LineEnds lineEnds;
};

// Moves past the first `count` bytes of a converted step, which `kept`
// marks: their line ends, and their bytes written with a CR before each
// bare LF. The line-end state is left for the caller to move on.
inline void WriteFirst(const Step& step, const Step& converted, std::uint64_t kept, std::size_t count, std::span<char> out,
                       Progress& progress) {
    const std::uint64_t lineFeeds = Where(step, '\n') & kept;
    const std::uint64_t bare = progress.lineEnds.Of(lineFeeds, Where(step, '\r'));
    progress.lineFeeds += static_cast<std::size_t>(std::popcount(lineFeeds));
    progress.at.written += WriteStep(converted, bare, count, out.data() + progress.at.written);
    progress.at.read += count;
}

inline void ConvertStep(std::span<const char> in, std::span<char> out, CaseMode mode,
                        const two_byte_case::Windows& windows, Progress& progress) {
    const char* from = in.data() + progress.at.read;
    const std::size_t length = utf8_steps::WholeStepLength(from, kStepBytes);
    const Step step = Load(from);
    Step converted = EachVector([&](std::size_t i) { return ConvertAscii(step[i], mode); });
    std::uint64_t stops = 0;
    if (AnyHigh(step)) {
        const Pairs pairs = utf8_steps::FindPairs(KindsOf(step));
        const std::uint64_t otherLength =
            ConvertPairs(step, pairs, utf8_steps::BelowFirst(pairs.others), from, windows, converted);
        stops = (pairs.others | otherLength) & (~std::uint64_t{0} >> (kStepBytes - length));
    }
    // Two paths, each with its own count, rather than one count chosen by
    // `stops`: where the next step starts would then wait on all of this one.
    if (stops == 0) [[likely]] {
        // All 64 bytes, or all but the last: a mask with no branch.
        WriteFirst(step, converted, ~std::uint64_t{0} >> (kStepBytes - length), length, out, progress);
        progress.lineEnds.PassFirst(Where(step, '\r'), length);
        return;
    }
    const auto count = static_cast<std::size_t>(std::countr_zero(stops));
    WriteFirst(step, converted, (std::uint64_t{1} << count) - 1, count, out, progress);
    progress.at = utf8_steps::ConvertSequences(in, out, mode, progress.at);
    progress.lineEnds = LineEnds(false);
}

}  // namespace

BlockResult ConvertUtf8Block(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    const two_byte_case::Windows& windows = two_byte_case::For(mode);
    Progress progress{.at = {.read = 0, .written = 0}, .lineFeeds = 0, .lineEnds = LineEnds(afterCr)};
    // The stores of a step have room: `out` holds twice the input, and no
    // step writes more than twice what it reads.
    while (in.size() - progress.at.read >= kStepBytes) ConvertStep(in, out, mode, windows, progress);

    const BlockResult tail = portable::ConvertUtf8Block(in.subspan(progress.at.read), out.subspan(progress.at.written),
                                                        mode, progress.lineEnds.AfterCr());
    return {.written = progress.at.written + tail.written, .lineFeeds = progress.lineFeeds + tail.lineFeeds};
}

}  // namespace neon

#endif
