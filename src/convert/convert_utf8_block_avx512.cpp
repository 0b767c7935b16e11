#include "convert/avx512.h"

#ifdef TOVRUN_AVX512_KERNEL

#include <algorithm>
#include <cstdint>

#include "convert/line_ends.h"
#include "convert/two_byte_case.h"
#include "convert/utf8_steps.h"

namespace avx512 {
inline namespace TOVRUN_AVX512_BUILD {
namespace {

using Kinds = utf8_steps::ByteKinds<std::uint64_t>;
using Pairs = utf8_steps::Pairs<std::uint64_t>;
using LineEnds = BareLineFeeds<std::uint64_t>;

constexpr std::size_t kHalfBytes = kStepBytes / 2;

TOVRUN_AVX512 inline __m512i Splat(unsigned char byte) { return _mm512_set1_epi8(static_cast<char>(byte)); }

// A-Z or a-z, whichever `mode` changes, moved to the other case.
class AsciiCase {
public:
    TOVRUN_AVX512 explicit AsciiCase(CaseMode mode)
        : first_(Splat(mode == CaseMode::Upper ? 'a' : 'A')), gain_(Splat(mode == CaseMode::Upper ? 0xE0 : 0x20)) {}
    TOVRUN_AVX512 __m512i Convert(__m512i bytes) const {
        const std::uint64_t letters = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, first_), Splat(26));
        return _mm512_mask_add_epi8(bytes, letters, bytes, gain_);
    }

private:
    __m512i first_;
    __m512i gain_;
};

TOVRUN_AVX512 inline Kinds KindsOf(__m512i bytes, std::uint64_t high) {
    // As signed bytes the continuations are the least, below -64.
    const std::uint64_t continuations = _mm512_cmplt_epi8_mask(bytes, Splat(0xC0));
    const std::uint64_t leads = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, Splat(0xC2)), Splat(0xDF - 0xC2 + 1));
    using namespace utf8_steps;
    const std::uint64_t keptLeads = _mm512_cmpeq_epi8_mask(bytes, Splat(kKeptLead));
    const std::uint64_t keptSeconds = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, Splat(kKeptSecondFirst)),
                                                             Splat(kKeptSecondLast - kKeptSecondFirst + 1));
    return {.high = high, .leads = leads, .continuations = continuations, .keptLeads = keptLeads, .keptSeconds = keptSeconds};
}

// The bytes from `first` to `last`.
TOVRUN_AVX512 inline std::uint64_t InRange(__m512i bytes, unsigned char first, unsigned char last) {
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, Splat(first)), Splat(static_cast<unsigned char>(last - first + 1)));
}

// Run only on a step that has a byte in no pair and no kept sequence.
TOVRUN_AVX512 inline std::uint64_t KeptLongSequencesOf(__m512i bytes, std::uint64_t continuations) {
    using namespace utf8_steps;
    const utf8_steps::LongKinds<std::uint64_t> kinds{
        .threeByteLeads = InRange(bytes, 0xE3, 0xE9) | InRange(bytes, 0xEB, 0xEC) | _mm512_cmpeq_epi8_mask(bytes, Splat(0xEE)),
        .fourByteLeads = InRange(bytes, 0xF1, 0xF3),
        .emojiLeads = _mm512_cmpeq_epi8_mask(bytes, Splat(kEmojiLead)),
        .emojiSeconds = _mm512_cmpeq_epi8_mask(bytes, Splat(kEmojiSecond))};
    return KeptLongSequences(kinds, continuations);
}

TOVRUN_AVX512 inline __m512i LoadTable(const unsigned char* from) { return _mm512_loadu_si512(from); }

// Where a step's two-byte sequences look up their gains: each byte of a
// sequence has the sequence's entry in its window, and the lead that picks
// the window, its low bit clear.
struct Entries {
    __m512i entries;
    __m512i windowLeads;
};

// `from` is where the step's `bytes` were read, of which the first `valid`
// (a mask) are the text's.
TOVRUN_AVX512_ALWAYS_INLINE Entries EntriesOf(__m512i bytes, const char* from, std::uint64_t valid, const Pairs& pairs) {
    // The bytes one place earlier and one later, read again, masked so as
    // to touch only the step's bytes: no byte before it or after it.
    const __m512i previous = _mm512_maskz_loadu_epi8(valid << 1, from - 1);
    const __m512i next = _mm512_maskz_loadu_epi8(valid >> 1, from + 1);
    // Both bytes of each sequence with its lead, and with its continuation.
    const __m512i leads = _mm512_mask_blend_epi8(pairs.continuations, bytes, previous);
    const __m512i continuations = _mm512_mask_blend_epi8(pairs.leads, bytes, next);
    // The entry: the lead's low bit at bit 6, the continuation's six below.
    return {.entries = _mm512_ternarylogic_epi32(Splat(0x3F), continuations, _mm512_slli_epi16(leads, 6), 0xCA),
            .windowLeads = _mm512_and_si512(leads, Splat(0xFE))};
}

// One window's gains (two_byte_case) in registers.
class WindowGains {
public:
    TOVRUN_AVX512 WindowGains(const two_byte_case::Windows& windows, unsigned char lead) : lead_(Splat(lead & 0xFE)) {
        const two_byte_case::Window& window = windows[two_byte_case::WindowOf(lead)];
        leadGains_[0] = LoadTable(window.leadGains.data());
        leadGains_[1] = LoadTable(window.leadGains.data() + kStepBytes);
        continuationGains_[0] = LoadTable(window.continuationGains.data());
        continuationGains_[1] = LoadTable(window.continuationGains.data() + kStepBytes);
    }

    // Adds their gains to the sequences of `left` in this window, in
    // `converted`, and to `otherLength` the leads among them whose mapping
    // is not two bytes long; returns those sequences.
    TOVRUN_AVX512_ALWAYS_INLINE std::uint64_t Convert(const Entries& at, std::uint64_t leads, std::uint64_t left,
                                                      __m512i& converted, std::uint64_t& otherLength) const {
        const std::uint64_t inWindow = _mm512_mask_cmpeq_epi8_mask(left, at.windowLeads, lead_);
        const __m512i leadGains = _mm512_permutex2var_epi8(leadGains_[0], at.entries, leadGains_[1]);
        const __m512i continuationGains = _mm512_permutex2var_epi8(continuationGains_[0], at.entries, continuationGains_[1]);
        const __m512i gains = _mm512_mask_blend_epi8(leads, continuationGains, leadGains);
        converted = _mm512_mask_add_epi8(converted, inWindow, converted, gains);
        otherLength |= _mm512_mask_cmpeq_epi8_mask(inWindow & leads, leadGains, Splat(two_byte_case::kOtherLength));
        return inWindow;
    }

private:
    __m512i lead_;
    __m512i leadGains_[2];
    __m512i continuationGains_[2];
};

// Adds to each two-byte sequence of `bytes` before `end` (a mask) the gains
// of its window, in `converted`; returns the leads among them whose mapping
// is not two bytes long. `held` is the window of the steps before, whose
// registers a step in the same script uses as they are: no load, and no
// wait for where its sequences are. Any other window is loaded, the lead
// that picks it read at `from`, where `bytes` were; `held` moves to it when
// the step had nothing in its own.
TOVRUN_AVX512_ALWAYS_INLINE std::uint64_t ConvertPairs(__m512i bytes, const Pairs& pairs, std::uint64_t end,
                                                       const char* from, std::uint64_t valid,
                                                       const two_byte_case::Windows& windows, WindowGains& held,
                                                       __m512i& converted) {
    const Entries at = EntriesOf(bytes, from, valid, pairs);
    std::uint64_t otherLength = 0;
    const std::uint64_t sequences = (pairs.leads | pairs.continuations) & end;
    const std::uint64_t inHeld = held.Convert(at, pairs.leads, sequences, converted, otherLength);
    std::uint64_t left = sequences & ~inHeld;
    while (left != 0) {
        const WindowGains window(windows, static_cast<unsigned char>(from[std::countr_zero(left)]));
        left &= ~window.Convert(at, pairs.leads, left, converted, otherLength);
        if (inHeld == 0) held = window;
    }
    return otherLength;
}

// Writes the first `count` bytes of `converted` at `to`, with a CR before
// each LF that `bare` marks (none past `count`); returns the bytes written.
// A whole step's stores are full-width and may reach past what it writes,
// up to 128 bytes from `to`; a tail's touch only its own bytes.
template <bool kWhole>
TOVRUN_AVX512_ALWAYS_INLINE std::size_t WriteStep(__m512i converted, std::uint64_t bare, std::size_t count, char* to) {
    const auto lowBare = static_cast<std::uint32_t>(bare);
    const auto highBare = static_cast<std::uint32_t>(bare >> 32);
    if constexpr (kWhole) {
        if (bare == 0) {
            Store(to, converted);
            return count;
        }
        Store(to, WithCrs(converted, lowBare));
        Store(to + kHalfBytes + Count(lowBare), WithCrs(UpperHalf(converted), highBare));
        return count + Count(bare);
    } else {
        const std::size_t lowCount = std::min(count, kHalfBytes);
        const std::size_t lowWritten = lowCount + Count(lowBare);
        const std::size_t highWritten = count - lowCount + Count(highBare);
        _mm512_mask_storeu_epi8(to, FirstBytes(lowWritten), WithCrs(converted, lowBare));
        _mm512_mask_storeu_epi8(to + lowWritten, FirstBytes(highWritten), WithCrs(UpperHalf(converted), highBare));
        return lowWritten + highWritten;
    }
}

struct Progress {
    utf8_steps::Position at;
    std::size_t lineFeeds;
    LineEnds lineEnds;
};

// The first `count` bytes of a step as a mask, 1 to 64, without a branch.
constexpr std::uint64_t FirstOf(std::size_t count) { return ~std::uint64_t{0} >> (kStepBytes - count); }

// Moves past the first `count` bytes of a converted step, which `kept`
// marks: their line ends, and their bytes written with a CR before each
// bare LF. The line-end state is left for the caller to move on.
template <bool kWhole>
TOVRUN_AVX512_ALWAYS_INLINE void WriteFirst(__m512i converted, std::uint64_t lineFeeds, std::uint64_t carriageReturns,
                                            std::size_t count, std::span<char> out, Progress& progress) {
    const std::uint64_t bare = progress.lineEnds.Of(lineFeeds, carriageReturns);
    progress.lineFeeds += Count(lineFeeds);
    progress.at.written += WriteStep<kWhole>(converted, bare, count, out.data() + progress.at.written);
    progress.at.read += count;
}

struct Stop {
    Progress progress;
    bool atSequence;  // stopped before a byte that ConvertSequence takes
};

// Converts whole steps from `progress` on while there are any, or (kWhole
// false) the tail, fewer than 64 bytes, read with a masked load that leaves
// zeros (ASCII, no line end) after it; stops before a byte that the vector
// cannot take. No call in its loop, so that its constants stay in
// registers.
template <bool kWhole>
[[gnu::noinline]] TOVRUN_AVX512 Stop ConvertSteps(std::span<const char> in, std::span<char> out, CaseMode mode,
                                                  const two_byte_case::Windows& windows, Progress progress) {
    const AsciiCase ascii(mode);
    // Cyrillic, the text this tool is most for, until a step has none.
    WindowGains held(windows, 0xD0);
    do {
        const char* from = in.data() + progress.at.read;
        const std::size_t length = kWhole ? utf8_steps::WholeStepLength(from, kStepBytes) : in.size() - progress.at.read;
        const __m512i bytes = kWhole ? Load(from) : _mm512_maskz_loadu_epi8(FirstBytes(length), from);
        __m512i converted = ascii.Convert(bytes);
        std::uint64_t stops = 0;
        if (const std::uint64_t high = _mm512_movepi8_mask(bytes); high != 0) {
            const Kinds kinds = KindsOf(bytes, high);
            Pairs pairs = utf8_steps::FindPairs(kinds);
            // The longer sequences that need no mapping are looked for only
            // in a step that has something else than pairs before its end,
            // which Cyrillic text seldom has.
            if ((pairs.others & FirstOf(length)) != 0) [[unlikely]] {
                pairs.others &= ~KeptLongSequencesOf(bytes, kinds.continuations);
            }
            const std::uint64_t otherLength = ConvertPairs(bytes, pairs, utf8_steps::BelowFirst(pairs.others), from,
                                                           FirstOf(length), windows, held, converted);
            stops = (pairs.others | otherLength) & FirstOf(length);
        }
        const std::uint64_t lineFeeds = Where(bytes, '\n');
        const std::uint64_t carriageReturns = Where(bytes, '\r');
        // Two paths, each with its own count, rather than one count chosen
        // by `stops`: where the next step starts would then wait on all of
        // this one.
        if (stops != 0) [[unlikely]] {
            const auto count = static_cast<std::size_t>(std::countr_zero(stops));
            WriteFirst<kWhole>(converted, lineFeeds & FirstBytes(count), carriageReturns, count, out, progress);
            return {.progress = progress, .atSequence = true};
        }
        WriteFirst<kWhole>(converted, lineFeeds & FirstOf(length), carriageReturns, length, out, progress);
        progress.lineEnds.PassFirst(carriageReturns, length);
    } while (kWhole && in.size() - progress.at.read >= kStepBytes);
    return {.progress = progress, .atSequence = false};
}

}  // namespace

TOVRUN_AVX512 BlockResult ConvertUtf8Block(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    const two_byte_case::Windows& windows = two_byte_case::For(mode);
    Progress progress{.at = {.read = 0, .written = 0}, .lineFeeds = 0, .lineEnds = LineEnds(afterCr)};
    // The full-width stores of a whole step have room: `out` holds twice
    // the input, and no step writes more than twice what it reads.
    while (progress.at.read < in.size()) {
        const Stop stop = in.size() - progress.at.read >= kStepBytes
                              ? ConvertSteps<true>(in, out, mode, windows, progress)
                              : ConvertSteps<false>(in, out, mode, windows, progress);
        progress = stop.progress;
        if (stop.atSequence) {
            progress.at = utf8_steps::ConvertSequences(in, out, mode, progress.at);
            progress.lineEnds = LineEnds(false);
        }
    }
    return {.written = progress.at.written, .lineFeeds = progress.lineFeeds};
}

}  // namespace TOVRUN_AVX512_BUILD
}  // namespace avx512

#endif
