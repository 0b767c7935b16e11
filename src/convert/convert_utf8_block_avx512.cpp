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

using LineEnds = BareLineFeeds<std::uint64_t>;

constexpr std::size_t kHalfBytes = kStepBytes / 2;

TOVRUN_AVX512 inline __m512i Splat(unsigned char byte) { return InRegister(_mm512_set1_epi8(static_cast<char>(byte))); }

// The byte constants of a step, made once a call and held in registers.
struct Constants {
    TOVRUN_AVX512 explicit Constants(CaseMode mode)
        : asciiFirst(Splat(mode == CaseMode::Upper ? 'a' : 'A')),
          asciiGain(Splat(mode == CaseMode::Upper ? 0xE0 : 0x20)),
          letters(Splat(26)),
          lastContinuation(Splat(0xBF)),
          twoByteLead(Splat(0xC2)),
          lastTwoByteLead(Splat(0xDF - 0xC2)),
          keptLead(Splat(utf8_steps::kKeptLead)),
          keptSecond(Splat(utf8_steps::kKeptSecondFirst)),
          lastKeptSecond(Splat(utf8_steps::kKeptSecondLast - utf8_steps::kKeptSecondFirst)),
          lowSix(Splat(0x3F)),
          windowBits(Splat(0xFE)),
          otherLength(Splat(two_byte_case::kOtherLength)),
          lineFeed(Splat('\n')),
          carriageReturn(Splat('\r')) {}

    __m512i asciiFirst;  // A-Z or a-z, whichever the mode changes, moved to the other case
    __m512i asciiGain;
    __m512i letters;
    __m512i lastContinuation;
    __m512i twoByteLead;
    __m512i lastTwoByteLead;  // less twoByteLead
    __m512i keptLead;
    __m512i keptSecond;
    __m512i lastKeptSecond;  // less keptSecond
    __m512i lowSix;
    __m512i windowBits;
    __m512i otherLength;
    __m512i lineFeed;
    __m512i carriageReturn;
};

TOVRUN_AVX512_ALWAYS_INLINE __m512i ConvertAscii(__m512i bytes, const Constants& k) {
    const std::uint64_t letters = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, k.asciiFirst), k.letters);
    return _mm512_mask_add_epi8(bytes, letters, bytes, k.asciiGain);
}

// The two-byte sequences of a step, told from its `bytes` and the bytes one
// place earlier and one later, so that a sequence that a step's end cuts
// is taken by both steps, each its own byte.
struct Pairs {
    std::uint64_t leads;          // each followed by its continuation
    std::uint64_t continuations;  // each after its lead
};

TOVRUN_AVX512_ALWAYS_INLINE Pairs PairsOf(__m512i bytes, __m512i previous, __m512i next, const Constants& k) {
    const std::uint64_t continuations = _mm512_cmple_epi8_mask(bytes, k.lastContinuation);
    const std::uint64_t leads = _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, k.twoByteLead), k.lastTwoByteLead);
    return {.leads = leads & _mm512_cmple_epi8_mask(next, k.lastContinuation),
            .continuations = continuations &
                             _mm512_cmple_epu8_mask(_mm512_sub_epi8(previous, k.twoByteLead), k.lastTwoByteLead)};
}

// The bytes from `first` to `last`.
TOVRUN_AVX512 inline std::uint64_t InRange(__m512i bytes, unsigned char first, unsigned char last) {
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(static_cast<char>(first))),
                                  _mm512_set1_epi8(static_cast<char>(last - first + 1)));
}

// The bytes of the sequences whole within a step that it keeps as they are
// (see utf8_steps); looked for only in a step that has a byte in no pair,
// which Cyrillic text seldom has.
TOVRUN_AVX512 inline std::uint64_t KeptSequencesOf(__m512i bytes, const Constants& k) {
    using namespace utf8_steps;
    // As signed bytes the continuations are the least, up to -65.
    const std::uint64_t continuations = _mm512_cmple_epi8_mask(bytes, k.lastContinuation);
    const std::uint64_t keptSeconds = _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, k.keptSecond), k.lastKeptSecond);
    const std::uint64_t keptLeads = _mm512_cmpeq_epi8_mask(bytes, k.keptLead) & keptSeconds >> 1 & continuations >> 2;
    const utf8_steps::LongKinds<std::uint64_t> kinds{
        .threeByteLeads = InRange(bytes, 0xE3, 0xE9) | InRange(bytes, 0xEB, 0xEC) | InRange(bytes, 0xEE, 0xEE),
        .fourByteLeads = InRange(bytes, 0xF1, 0xF3),
        .emojiLeads = InRange(bytes, kEmojiLead, kEmojiLead),
        .emojiSeconds = InRange(bytes, kEmojiSecond, kEmojiSecond)};
    return keptLeads | keptLeads << 1 | keptLeads << 2 | KeptLongSequences(kinds, continuations);
}

TOVRUN_AVX512 inline __m512i LoadTable(const unsigned char* from) { return _mm512_loadu_si512(from); }

// Where a step's two-byte sequences look up their gains: each byte of a
// sequence has the sequence's entry in its window, and the lead that picks
// the window, its low bit clear.
struct Entries {
    __m512i entries;
    __m512i windowLeads;
};

TOVRUN_AVX512_ALWAYS_INLINE Entries EntriesOf(__m512i bytes, __m512i previous, __m512i next, const Pairs& pairs,
                                               const Constants& k) {
    // Both bytes of each sequence with its lead, and with its continuation.
    const __m512i leads = _mm512_mask_blend_epi8(pairs.continuations, bytes, previous);
    const __m512i continuations = _mm512_mask_blend_epi8(pairs.leads, bytes, next);
    // The entry: the lead's low bit at bit 6, the continuation's six below.
    return {.entries = _mm512_ternarylogic_epi32(k.lowSix, continuations, _mm512_slli_epi16(leads, 6), 0xCA),
            .windowLeads = _mm512_and_si512(leads, k.windowBits)};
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

    // The sequences of `left` in this window.
    TOVRUN_AVX512_ALWAYS_INLINE std::uint64_t In(const Entries& at, std::uint64_t left) const {
        return _mm512_mask_cmpeq_epi8_mask(left, at.windowLeads, lead_);
    }
    TOVRUN_AVX512_ALWAYS_INLINE __m512i LeadGains(const Entries& at) const {
        return _mm512_permutex2var_epi8(leadGains_[0], at.entries, leadGains_[1]);
    }
    TOVRUN_AVX512_ALWAYS_INLINE __m512i ContinuationGains(const Entries& at) const {
        return _mm512_permutex2var_epi8(continuationGains_[0], at.entries, continuationGains_[1]);
    }

private:
    __m512i lead_;
    __m512i leadGains_[2];
    __m512i continuationGains_[2];
};

// Adds `leadGains` and `continuationGains` to the sequences `inWindow` of
// `converted`, and to `otherLength` the leads among them whose mapping is
// not two bytes long.
TOVRUN_AVX512_ALWAYS_INLINE void AddGains(__m512i leadGains, __m512i continuationGains, std::uint64_t leads,
                                          std::uint64_t inWindow, const Constants& k, __m512i& converted,
                                          std::uint64_t& otherLength) {
    const __m512i gains = _mm512_mask_blend_epi8(leads, continuationGains, leadGains);
    converted = _mm512_mask_add_epi8(converted, inWindow, converted, gains);
    otherLength |= _mm512_mask_cmpeq_epi8_mask(inWindow & leads, leadGains, k.otherLength);
}

// The two windows that Russian text has nearly all its two-byte sequences
// in, Cyrillic (D0, D1) and Latin-1 (C2, C3: the quotation marks « »), held
// in registers for a whole call: a step converts both at once, with no
// load and no branch on which of them it has.
class HeldWindows {
public:
    TOVRUN_AVX512 explicit HeldWindows(const two_byte_case::Windows& windows)
        : cyrillic_(windows, 0xD0), latin1_(windows, 0xC2) {}

    // Converts the sequences of `sequences` in either window, as AddGains
    // does; returns them.
    TOVRUN_AVX512_ALWAYS_INLINE std::uint64_t Convert(const Entries& at, std::uint64_t leads, std::uint64_t sequences,
                                                      const Constants& k, __m512i& converted,
                                                      std::uint64_t& otherLength) const {
        const std::uint64_t inLatin1 = latin1_.In(at, sequences);
        const std::uint64_t inHeld = cyrillic_.In(at, sequences) | inLatin1;
        const __m512i leadGains = _mm512_mask_blend_epi8(inLatin1, cyrillic_.LeadGains(at), latin1_.LeadGains(at));
        const __m512i continuationGains =
            _mm512_mask_blend_epi8(inLatin1, cyrillic_.ContinuationGains(at), latin1_.ContinuationGains(at));
        AddGains(leadGains, continuationGains, leads, inHeld, k, converted, otherLength);
        return inHeld;
    }

private:
    WindowGains cyrillic_;
    WindowGains latin1_;
};

// Adds to each two-byte sequence of `bytes` before `end` (a mask) the gains
// of its window, in `converted`; returns the leads among them whose mapping
// is not two bytes long. The held windows need no wait for where a step's
// sequences are; any other is loaded, the lead that picks it read at
// `from`, where `bytes` were, or just before it.
TOVRUN_AVX512_ALWAYS_INLINE std::uint64_t ConvertPairs(__m512i bytes, __m512i previous, __m512i next, const Pairs& pairs,
                                                       std::uint64_t end, const char* from,
                                                       const two_byte_case::Windows& windows, const HeldWindows& held,
                                                       const Constants& k, __m512i& converted) {
    const Entries at = EntriesOf(bytes, previous, next, pairs, k);
    std::uint64_t otherLength = 0;
    const std::uint64_t sequences = (pairs.leads | pairs.continuations) & end;
    std::uint64_t left = sequences & ~held.Convert(at, pairs.leads, sequences, k, converted, otherLength);
    while (left != 0) [[unlikely]] {
        // The first of them, or its lead, which may be the byte before the step.
        const int first = std::countr_zero(left);
        const char* lead = from + first - static_cast<int>(pairs.continuations >> first & 1);
        const WindowGains window(windows, static_cast<unsigned char>(*lead));
        const std::uint64_t inWindow = window.In(at, left);
        AddGains(window.LeadGains(at), window.ContinuationGains(at), pairs.leads, inWindow, k, converted, otherLength);
        left &= ~inWindow;
    }
    return otherLength;
}

// Writes the first `count` bytes of `converted` at `to`, with a CR before
// each LF that `bare` marks (none past `count`); returns the bytes written.
// A whole step's stores are full-width and may reach past what it writes,
// up to 128 bytes from `to`; a masked step's touch only its own bytes.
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

// Moves past the first `count` bytes of a converted step: their line ends,
// and their bytes written with a CR before each bare LF. The line-end state
// is left for the caller to move on.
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

// Converts whole steps from `progress` on while the text has a byte after
// them, which is not the first of the block; or (kWhole false) one step of
// up to 64 bytes anywhere, read with masked loads that touch only the
// text's bytes and leave zeros (ASCII, no line end) after them. Stops
// before a byte that the vector cannot take. A whole step is always 64
// bytes, so that where the next one starts waits on nothing this one
// computes. No call in its loop, so that its constants stay in registers.
template <bool kWhole>
[[gnu::noinline]] TOVRUN_AVX512 Stop ConvertSteps(std::span<const char> in, std::span<char> out, CaseMode mode,
                                                  const two_byte_case::Windows& windows, Progress progress) {
    const Constants k(mode);
    const HeldWindows held(windows);
    do {
        const char* from = in.data() + progress.at.read;
        const std::size_t rest = in.size() - progress.at.read;
        const std::size_t length = kWhole ? kStepBytes : std::min(rest, kStepBytes);
        const __m512i bytes = kWhole ? Load(from) : _mm512_maskz_loadu_epi8(FirstOf(length), from);
        __m512i converted = ConvertAscii(bytes, k);
        std::uint64_t stops = 0;
        if (const std::uint64_t high = _mm512_movepi8_mask(bytes); high != 0) {
            // The bytes one place earlier and one later, read again.
            const std::uint64_t previousInText = FirstOf(length) & ~std::uint64_t{progress.at.read == 0 ? 1U : 0U};
            const std::uint64_t nextInText = rest > kStepBytes ? ~std::uint64_t{0} : FirstOf(length) >> 1;
            const __m512i previous = kWhole ? Load(from - 1) : _mm512_maskz_loadu_epi8(previousInText, from - 1);
            const __m512i next = kWhole ? Load(from + 1) : _mm512_maskz_loadu_epi8(nextInText, from + 1);
            const Pairs pairs = PairsOf(bytes, previous, next, k);
            std::uint64_t others = high & ~(pairs.leads | pairs.continuations);
            if (others != 0) [[unlikely]] others &= ~KeptSequencesOf(bytes, k);
            const std::uint64_t otherLength = ConvertPairs(bytes, previous, next, pairs, utf8_steps::BelowFirst(others),
                                                           from, windows, held, k, converted);
            stops = others | otherLength;
        }
        const std::uint64_t lineFeeds = _mm512_cmpeq_epi8_mask(bytes, k.lineFeed);
        const std::uint64_t carriageReturns = _mm512_cmpeq_epi8_mask(bytes, k.carriageReturn);
        if (stops != 0) [[unlikely]] {
            const auto count = static_cast<std::size_t>(std::countr_zero(stops));
            WriteFirst<kWhole>(converted, lineFeeds & FirstBytes(count), carriageReturns, count, out, progress);
            // A longer sequence that the step's end cuts is the next step's
            // to keep, whole, rather than ConvertSequence's.
            if (!kWhole || count < kStepBytes - 3 || static_cast<unsigned char>(from[count]) < 0xE0) {
                return {.progress = progress, .atSequence = true};
            }
            progress.lineEnds.PassFirst(carriageReturns, count);
            continue;
        }
        WriteFirst<kWhole>(converted, lineFeeds, carriageReturns, length, out, progress);
        progress.lineEnds.PassFirst(carriageReturns, length);
    } while (kWhole && in.size() - progress.at.read > kStepBytes);
    return {.progress = progress, .atSequence = false};
}

}  // namespace

TOVRUN_AVX512 BlockResult ConvertUtf8Block(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    const two_byte_case::Windows& windows = two_byte_case::For(mode);
    Progress progress{.at = {.read = 0, .written = 0}, .lineFeeds = 0, .lineEnds = LineEnds(afterCr)};
    // The full-width stores of a whole step have room: `out` holds twice
    // the input, and no step writes more than twice what it reads.
    while (progress.at.read < in.size()) {
        const Stop stop = progress.at.read > 0 && in.size() - progress.at.read > kStepBytes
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
