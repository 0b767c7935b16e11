#include "convert/avx2.h"

#ifdef TOVRUN_AVX2_KERNEL

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "convert/line_ends.h"
#include "convert/portable.h"
#include "convert/shuffle_controls.h"
#include "convert/two_byte_case.h"
#include "convert/unicode_case.h"
#include "convert/utf8_steps.h"

namespace avx2 {
namespace {

using Kinds = utf8_steps::ByteKinds<std::uint32_t>;
using Pairs = utf8_steps::Pairs<std::uint32_t>;
using LineEnds = BareLineFeeds<std::uint32_t>;
using Row = std::array<unsigned char, 16>;  // one vpshufb table

// A window's gains (two_byte_case) said for vpshufb, which looks up 16
// entries: in 8 rows, each the XOR of its own entries and those of the row
// before. Row k is looked up with the entry less 16 k, which has its top
// bit set, and so gives zero, for the entries of the rows before k; the
// XOR of the lookups of rows 0 to k is then row k's own entry.
//
// Most rows gain the same in all their 16 entries (А-Я, а-я and most of
// Latin-1 and Greek: every letter of a row moves by the same offset), and
// a step whose sequences are all in such rows looks its gains up by the row
// alone, two vpshufb.
struct ChainedWindow {
    std::array<Row, 8> leadGains;
    std::array<Row, 8> continuationGains;
    Row rowLeadGains;          // by row, for the rows that gain the same in each entry
    Row rowContinuationGains;
    Row irregularRows;         // 0xFF for a row whose entries gain differently
};
using ChainedWindows = std::array<ChainedWindow, two_byte_case::kWindows>;

constexpr std::array<Row, 8> Chain(const std::array<unsigned char, two_byte_case::kWindowSize>& gains) {
    std::array<Row, 8> rows{};
    for (std::size_t entry = 0; entry < gains.size(); ++entry) {
        const std::size_t row = entry / 16;
        const unsigned char before = row == 0 ? 0 : gains[entry - 16];
        rows[row][entry % 16] = static_cast<unsigned char>(gains[entry] ^ before);
    }
    return rows;
}

// Each row's gains, where all its entries have the same.
constexpr void SetRowGains(const two_byte_case::Window& window, ChainedWindow& chained) {
    for (std::size_t row = 0; row < 8; ++row) {
        const unsigned char lead = window.leadGains[16 * row];
        const unsigned char continuation = window.continuationGains[16 * row];
        bool same = true;
        for (std::size_t entry = 16 * row; entry < 16 * (row + 1); ++entry) {
            same = same && window.leadGains[entry] == lead && window.continuationGains[entry] == continuation;
        }
        chained.rowLeadGains[row] = lead;
        chained.rowContinuationGains[row] = continuation;
        chained.irregularRows[row] = same ? 0 : 0xFF;
    }
}

const ChainedWindows& ChainedFor(CaseMode mode) {
    static const auto make = [](CaseMode of) {
        ChainedWindows chained{};
        const two_byte_case::Windows& windows = two_byte_case::For(of);
        for (std::size_t w = 0; w < windows.size(); ++w) {
            chained[w] = {.leadGains = Chain(windows[w].leadGains),
                          .continuationGains = Chain(windows[w].continuationGains),
                          .rowLeadGains = {},
                          .rowContinuationGains = {},
                          .irregularRows = {}};
            SetRowGains(windows[w], chained[w]);
        }
        return chained;
    };
    static const ChainedWindows upper = make(CaseMode::Upper);
    static const ChainedWindows lower = make(CaseMode::Lower);
    return mode == CaseMode::Upper ? upper : lower;
}

// The two-byte sequences of Russian text and its kin: Cyrillic, U+0400 to
// U+04FF, led by D0 to D3; and U+0080 to U+00BF, led by C2, whose « » and
// no-break space come in many lines, and which hold no letter but µ.
constexpr unsigned char kCyrillicLeads = 0xD0;  // with its two low bits clear
constexpr unsigned char kLatinOneLead = 0xC2;

// What the common step (ConvertCommonStep) needs of a mode's mappings: for
// each row of 16 Cyrillic code points, what each byte of its sequences
// gains, where the row's code points gain the same, or the even ones the
// same and the odd ones the same, as in the rows of letter pairs from
// U+0460 on; 0xFF in `irregular` where they do not. And which one sequence
// led by C2 changes, if any.
struct CommonCase {
    Row cyrillicLeadGains;
    Row cyrillicEvenGains;  // of the continuation, for the even code points
    Row cyrillicOddGains;
    Row irregular;
    unsigned char latinOneChanged;  // the continuation byte after C2; 0, which none is: no such sequence
    unsigned latinOneChanges;       // how many change; the step counts on one at most
};

template <CaseMode kMode>
consteval CommonCase MakeCommonCase() {
    CommonCase common{};
    for (unsigned row = 0; row < 16; ++row) {
        bool same = true;
        for (char32_t codePoint = 0x400 + 16 * row; codePoint < 0x400 + 16 * (row + 1); ++codePoint) {
            const char32_t mapped = SimpleCaseMapping(codePoint, kMode);
            const auto leadGain = static_cast<unsigned char>((mapped >> 6) - (codePoint >> 6));
            const auto continuationGain = static_cast<unsigned char>((mapped & 0x3F) - (codePoint & 0x3F));
            unsigned char& parityGain = codePoint % 2 == 0 ? common.cyrillicEvenGains[row] : common.cyrillicOddGains[row];
            if (codePoint % 16 == 0) common.cyrillicLeadGains[row] = leadGain;
            if (codePoint % 16 < 2) parityGain = continuationGain;
            same = same && mapped >= 0x80 && mapped < 0x800 && leadGain == common.cyrillicLeadGains[row] &&
                   continuationGain == parityGain;
        }
        common.irregular[row] = same ? 0 : 0xFF;
    }
    for (char32_t codePoint = 0x80; codePoint < 0xC0; ++codePoint) {
        if (SimpleCaseMapping(codePoint, kMode) == codePoint) continue;
        common.latinOneChanged = static_cast<unsigned char>(codePoint);  // the continuation byte is the code point
        ++common.latinOneChanges;
    }
    return common;
}
constexpr CommonCase kUpperCommon = MakeCommonCase<CaseMode::Upper>();
constexpr CommonCase kLowerCommon = MakeCommonCase<CaseMode::Lower>();
static_assert(kUpperCommon.latinOneChanges <= 1 && kLowerCommon.latinOneChanges <= 1,
              "more than one code point from U+0080 to U+00BF changes case: the common step takes one at most");

TOVRUN_AVX2 inline __m256i Splat(unsigned char byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
TOVRUN_AVX2 inline std::uint32_t Bits(__m256i bytes) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes)); }
TOVRUN_AVX2 inline __m256i LoadRow(const Row& row) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.data())));
}

// The bytes from `first` to `first` + `count` - 1, as a signed comparison
// tells once they are moved to start at -128.
TOVRUN_AVX2 inline __m256i InRange(__m256i bytes, unsigned char first, unsigned char count) {
    const __m256i moved = _mm256_add_epi8(bytes, Splat(static_cast<unsigned char>(0x80 - first)));
    return _mm256_cmpgt_epi8(Splat(static_cast<unsigned char>(0x80 + count)), moved);
}

// A-Z or a-z, whichever `mode` changes, moved to the other case.
TOVRUN_AVX2 inline __m256i ConvertAscii(__m256i bytes, CaseMode mode) {
    const bool upper = mode == CaseMode::Upper;
    const __m256i letters = InRange(bytes, upper ? 'a' : 'A', 26);
    return _mm256_add_epi8(bytes, _mm256_and_si256(letters, Splat(upper ? 0xE0 : 0x20)));
}

TOVRUN_AVX2 inline Kinds KindsOf(__m256i bytes, std::uint32_t high) {
    // As signed bytes the continuations are the least, below -64.
    const __m256i continuationBytes = _mm256_cmpgt_epi8(Splat(0xC0), bytes);
    const std::uint32_t continuations = Bits(continuationBytes);
    const std::uint32_t leads = Bits(InRange(bytes, 0xC2, 0xDF - 0xC2 + 1));
    using namespace utf8_steps;
    const std::uint32_t keptLeads = Bits(_mm256_cmpeq_epi8(bytes, Splat(kKeptLead)));
    const std::uint32_t keptSeconds = Bits(InRange(bytes, kKeptSecondFirst, kKeptSecondLast - kKeptSecondFirst + 1));
    return {.high = high, .leads = leads, .continuations = continuations, .keptLeads = keptLeads, .keptSeconds = keptSeconds};
}

// Run only on a step that has a byte in no pair and no kept sequence.
TOVRUN_AVX2 inline std::uint32_t KeptLongSequencesOf(__m256i bytes, std::uint32_t continuations) {
    using namespace utf8_steps;
    const utf8_steps::LongKinds<std::uint32_t> kinds{
        .threeByteLeads = Bits(_mm256_or_si256(_mm256_or_si256(InRange(bytes, 0xE3, 0xE9 - 0xE3 + 1), InRange(bytes, 0xEB, 2)),
                                               _mm256_cmpeq_epi8(bytes, Splat(0xEE)))),
        .fourByteLeads = Bits(InRange(bytes, 0xF1, 0xF3 - 0xF1 + 1)),
        .emojiLeads = Bits(_mm256_cmpeq_epi8(bytes, Splat(kEmojiLead))),
        .emojiSeconds = Bits(_mm256_cmpeq_epi8(bytes, Splat(kEmojiSecond)))};
    return KeptLongSequences(kinds, continuations);
}

// A byte for each bit of `bits`: all ones where it is set.
TOVRUN_AVX2 inline __m256i BytesOf(std::uint32_t bits) {
    const __m256i byteOfBit =
        _mm256_setr_epi64x(0, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303);
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), byteOfBit);
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// A step's entries, 0 to 127, less 16 k for each row k (see ChainedWindow).
struct RowEntries {
    __m256i of[8];
};

// The 128-entry lookup of a chained table.
TOVRUN_AVX2_ALWAYS_INLINE __m256i LookUp(const std::array<Row, 8>& rows, const RowEntries& entries) {
    __m256i found = _mm256_shuffle_epi8(LoadRow(rows[0]), entries.of[0]);
    for (std::size_t row = 1; row < rows.size(); ++row) {
        found = _mm256_xor_si256(found, _mm256_shuffle_epi8(LoadRow(rows[row]), entries.of[row]));
    }
    return found;
}

// Adds to each two-byte sequence of `bytes` before `end` (a mask) the gains
// of its window, in `converted`; returns the leads among them whose mapping
// is not two bytes long. `from` is where `bytes` were read, for the lead
// that picks the next window.
TOVRUN_AVX2_ALWAYS_INLINE std::uint32_t ConvertPairs(__m256i bytes, const Pairs& pairs, std::uint32_t end,
                                                     const char* from, const ChainedWindows& windows,
                                                     __m256i& converted) {
    // The bytes one place later and one earlier, across the two lanes.
    const __m256i previous = _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(bytes, bytes, 0x08), 15);
    const __m256i next = _mm256_alignr_epi8(_mm256_permute2x128_si256(bytes, bytes, 0x81), bytes, 1);
    const __m256i atLeads = BytesOf(pairs.leads);
    const __m256i atContinuations = BytesOf(pairs.continuations);
    // Both bytes of each sequence with its lead, and with its continuation.
    const __m256i leads = _mm256_blendv_epi8(bytes, previous, atContinuations);
    const __m256i continuations = _mm256_blendv_epi8(bytes, next, atLeads);
    // The entry: the lead's low bit at bit 6, the continuation's six below.
    const __m256i entries = _mm256_or_si256(_mm256_and_si256(continuations, Splat(0x3F)),
                                            _mm256_and_si256(_mm256_slli_epi16(leads, 6), Splat(0x40)));
    const __m256i rows = _mm256_and_si256(_mm256_srli_epi16(entries, 4), Splat(0x07));
    const __m256i windowLeads = _mm256_and_si256(leads, Splat(0xFE));

    std::uint32_t left = (pairs.leads | pairs.continuations) & end;
    std::uint32_t otherLength = 0;
    while (left != 0) {
        const auto lead = static_cast<unsigned char>(from[std::countr_zero(left)]);
        const ChainedWindow& window = windows[two_byte_case::WindowOf(lead)];
        const __m256i inWindowBytes = _mm256_cmpeq_epi8(windowLeads, Splat(lead & 0xFE));
        const std::uint32_t inWindow = Bits(inWindowBytes) & left;
        __m256i leadGains = _mm256_shuffle_epi8(LoadRow(window.rowLeadGains), rows);
        __m256i continuationGains = _mm256_shuffle_epi8(LoadRow(window.rowContinuationGains), rows);
        const __m256i irregular = _mm256_and_si256(_mm256_shuffle_epi8(LoadRow(window.irregularRows), rows), inWindowBytes);
        if ((Bits(irregular) & inWindow) != 0) {
            RowEntries rowEntries;
            for (std::size_t row = 0; row < 8; ++row) {
                rowEntries.of[row] = _mm256_sub_epi8(entries, Splat(static_cast<unsigned char>(16 * row)));
            }
            leadGains = LookUp(window.leadGains, rowEntries);
            continuationGains = LookUp(window.continuationGains, rowEntries);
        }
        const __m256i gains = _mm256_and_si256(_mm256_blendv_epi8(continuationGains, leadGains, atLeads), BytesOf(inWindow));
        converted = _mm256_add_epi8(converted, gains);
        otherLength |= Bits(_mm256_cmpeq_epi8(leadGains, Splat(two_byte_case::kOtherLength))) & inWindow & pairs.leads;
        left &= ~inWindow;
    }
    return otherLength;
}

// Writes the first `count` bytes of `converted` at `to`, with a CR before
// each LF that `bare` marks (none past `count`); returns the bytes written.
// The stores may reach 64 bytes from `to`, past what is written.
TOVRUN_AVX2_ALWAYS_INLINE std::size_t WriteStep(__m256i converted, std::uint32_t bare, std::size_t count, char* to) {
    if (bare == 0) {
        Store(to, converted);
        return count;
    }
    if (AtMostTwo(bare)) [[likely]] return WriteWithCrs(converted, bare, to) - (kStepBytes - count);
    // Each 8 bytes spread out to make room for the CRs they need.
    const __m128i lanes[2] = {_mm256_castsi256_si128(converted), _mm256_extracti128_si256(converted, 1)};
    for (unsigned first = 0; first < count; first += 8) {
        const auto& spreadControl = shuffle_controls::kSpreads[bare >> first & 0xFF];
        __m128i control = _mm_load_si128(reinterpret_cast<const __m128i*>(spreadControl.data()));
        control = _mm_add_epi8(control, _mm_set1_epi8(static_cast<char>(first % 16)));
        const __m128i spread = _mm_blendv_epi8(_mm_shuffle_epi8(lanes[first / 16], control), _mm_set1_epi8('\r'), control);
        const std::uint32_t crsBefore = first == 0 ? 0 : bare & ((std::uint32_t{1} << first) - 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + first + static_cast<std::size_t>(std::popcount(crsBefore))), spread);
    }
    return count + static_cast<std::size_t>(std::popcount(bare));
}

// The common step's tables, in registers for the whole block.
struct CommonMap {
    __m256i leadGains, evenGains, oddGains, irregular;
    __m256i latinOneChanged;

    TOVRUN_AVX2 explicit CommonMap(const CommonCase& common)
        : leadGains(LoadRow(common.cyrillicLeadGains)),
          evenGains(LoadRow(common.cyrillicEvenGains)),
          oddGains(LoadRow(common.cyrillicOddGains)),
          irregular(LoadRow(common.irregular)),
          latinOneChanged(Splat(common.latinOneChanged)) {}
};

// The row of the code point's 16 among the Cyrillic ones, for each lead
// and the continuation after it: the lead's two low bits, then the
// continuation's bits 4 and 5.
TOVRUN_AVX2 inline __m256i CyrillicRows(__m256i leads, __m256i continuations) {
    return _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(leads, 2), Splat(0x0C)),
                           _mm256_and_si256(_mm256_srli_epi16(continuations, 4), Splat(0x03)));
}
constexpr std::size_t CyrillicRow(unsigned char lead, unsigned char continuation) {
    return static_cast<std::size_t>((lead & 3) << 2 | (continuation >> 4 & 3));
}

// The step of mostly Cyrillic text, 32 bytes with the one before and the
// one after: where every byte that is not ASCII is in a Cyrillic sequence
// of a row that CommonCase holds, in a sequence led by C2 that does not
// change, or in a three-byte one that the steps keep, whole within the
// step, adds the Cyrillic sequences' gains to `converted` and returns true.
// A two-byte sequence may reach over either end of the step: each byte is
// told by its neighbour, so that where a step starts never waits on the one
// before (see FinishSequence for the end).
TOVRUN_AVX2_ALWAYS_INLINE bool ConvertCommonStep(__m256i bytes, __m256i previous, __m256i next, std::uint32_t high,
                                                 const CommonMap& map, __m256i& converted) {
    using namespace utf8_steps;
    // As signed bytes the continuations are the least, below -64, and the
    // second bytes of the kept three-byte sequences the least of them.
    static_assert(kKeptSecondFirst == 0x80);
    const __m256i continuationBytes = _mm256_cmpgt_epi8(Splat(0xC0), bytes);
    const std::uint32_t continuations = Bits(continuationBytes);
    const std::uint32_t continuationsNext = Bits(_mm256_cmpgt_epi8(Splat(0xC0), next));
    const std::uint32_t keptSeconds = Bits(_mm256_cmpgt_epi8(Splat(kKeptSecondLast + 1), bytes));
    const std::uint32_t keptLeads = Bits(_mm256_cmpeq_epi8(bytes, Splat(kKeptLead))) & keptSeconds >> 1 & continuations >> 2;

    const __m256i cyrillicLeads = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, Splat(0xFC)), Splat(kCyrillicLeads));
    // A continuation, not only a byte after a lead: the byte before the step
    // may be a lead cut short, which other steps have copied.
    const __m256i afterCyrillic = _mm256_and_si256(
        _mm256_cmpeq_epi8(_mm256_and_si256(previous, Splat(0xFC)), Splat(kCyrillicLeads)), continuationBytes);
    const std::uint32_t cyrillicFirsts = Bits(cyrillicLeads) & continuationsNext;
    const std::uint32_t cyrillicSeconds = Bits(afterCyrillic);
    const std::uint32_t latinOneFirsts = Bits(_mm256_cmpeq_epi8(bytes, Splat(kLatinOneLead))) & continuationsNext &
                                         ~Bits(_mm256_cmpeq_epi8(next, map.latinOneChanged));
    const std::uint32_t latinOneSeconds = Bits(_mm256_cmpeq_epi8(previous, Splat(kLatinOneLead))) & continuations &
                                          ~Bits(_mm256_cmpeq_epi8(bytes, map.latinOneChanged));

    // Each sequence's row, told at its lead and at its continuation.
    const __m256i leadRows = CyrillicRows(bytes, next);
    const __m256i continuationRows = CyrillicRows(previous, bytes);
    const std::uint32_t irregular = (Bits(_mm256_shuffle_epi8(map.irregular, leadRows)) & cyrillicFirsts) |
                                    (Bits(_mm256_shuffle_epi8(map.irregular, continuationRows)) & cyrillicSeconds);
    const std::uint32_t taken = cyrillicFirsts | cyrillicSeconds | latinOneFirsts | latinOneSeconds | keptLeads |
                                keptLeads << 1 | keptLeads << 2;
    if (((high & ~taken) | irregular) != 0) [[unlikely]] return false;
    const __m256i leadGains = _mm256_and_si256(_mm256_shuffle_epi8(map.leadGains, leadRows), cyrillicLeads);
    // By the code point's low bit, which is the continuation's, moved to the top.
    const __m256i continuationGains =
        _mm256_and_si256(_mm256_blendv_epi8(_mm256_shuffle_epi8(map.evenGains, continuationRows),
                                            _mm256_shuffle_epi8(map.oddGains, continuationRows), _mm256_slli_epi16(bytes, 7)),
                         afterCyrillic);
    converted = _mm256_add_epi8(converted, _mm256_add_epi8(leadGains, continuationGains));
    return true;
}

struct Progress {
    utf8_steps::Position at;
    std::size_t lineFeeds;
    LineEnds lineEnds;
};

// Moves past the first `count` bytes of a converted step, which `kept`
// marks: their line ends, and their bytes written with a CR before each
// bare LF. The line-end state is left for the caller to move on.
TOVRUN_AVX2_ALWAYS_INLINE void WriteFirst(__m256i bytes, __m256i converted, std::uint32_t kept, std::size_t count,
                                          std::span<char> out, Progress& progress) {
    const std::uint32_t lineFeeds = Where(bytes, '\n') & kept;
    const std::uint32_t bare = progress.lineEnds.Of(lineFeeds, Where(bytes, '\r'));
    progress.lineFeeds += static_cast<std::size_t>(std::popcount(lineFeeds));
    progress.at.written += WriteStep(converted, bare, count, out.data() + progress.at.written);
    progress.at.read += count;
}

TOVRUN_AVX2_ALWAYS_INLINE void ConvertStep(std::span<const char> in, std::span<char> out, CaseMode mode,
                                           const ChainedWindows& windows, Progress& progress) {
    const char* from = in.data() + progress.at.read;
    const std::size_t length = utf8_steps::WholeStepLength(from, kStepBytes);
    const __m256i bytes = Load(from);
    __m256i converted = ConvertAscii(bytes, mode);
    std::uint32_t stops = 0;
    if (const std::uint32_t high = Bits(bytes); high != 0) {
        const std::uint32_t inStep = ~std::uint32_t{0} >> (kStepBytes - length);
        const Kinds kinds = KindsOf(bytes, high);
        Pairs pairs = utf8_steps::FindPairs(kinds);
        // The longer sequences that need no mapping are looked for only in
        // a step that has something else than pairs before its end, which
        // Cyrillic text seldom has.
        if ((pairs.others & inStep) != 0) [[unlikely]] pairs.others &= ~KeptLongSequencesOf(bytes, kinds.continuations);
        const std::uint32_t otherLength =
            ConvertPairs(bytes, pairs, utf8_steps::BelowFirst(pairs.others), from, windows, converted);
        stops = (pairs.others | otherLength) & inStep;
    }
    // Two paths, each with its own count, rather than one count chosen by
    // `stops`: where the next step starts would then wait on all of this one.
    if (stops == 0) [[likely]] {
        // All 32 bytes, or all but the last: a mask with no branch.
        WriteFirst(bytes, converted, ~std::uint32_t{0} >> (kStepBytes - length), length, out, progress);
        progress.lineEnds.PassFirst(Where(bytes, '\r'), length);
        return;
    }
    const auto count = static_cast<std::size_t>(std::countr_zero(stops));
    WriteFirst(bytes, converted, (std::uint32_t{1} << count) - 1, count, out, progress);
    progress.at = utf8_steps::ConvertSequences(in, out, mode, progress.at);
    progress.lineEnds = LineEnds(false);
}

// The byte at `progress` when it ends a two-byte sequence that the last
// step took the lead of, with the step after left to other steps: converted
// alone, so that they start where a sequence does.
TOVRUN_AVX2 inline void FinishSequence(std::span<const char> in, std::span<char> out, const CommonCase& common,
                                       Progress& progress) {
    if (progress.at.read == in.size()) return;
    const auto lead = static_cast<unsigned char>(in[progress.at.read - 1]);
    const auto continuation = static_cast<unsigned char>(in[progress.at.read]);
    if (continuation >= 0xC0 || continuation < 0x80) return;
    unsigned char gain = 0;
    if ((lead & 0xFC) == kCyrillicLeads) {
        const Row& gains = continuation % 2 == 0 ? common.cyrillicEvenGains : common.cyrillicOddGains;
        gain = gains[CyrillicRow(lead, continuation)];
    } else if (lead != kLatinOneLead || continuation == common.latinOneChanged) {
        return;
    }
    out[progress.at.written++] = static_cast<char>(continuation + gain);
    ++progress.at.read;
    progress.lineEnds = LineEnds(false);
}

// Steps of mostly Cyrillic text, while ConvertCommonStep takes them, up to
// the first it does not take or the last whole step with a byte after it.
// Never called at the block's start, where the byte before is not in it.
[[gnu::noinline]] TOVRUN_AVX2 Progress ConvertCommonSteps(std::span<const char> in, std::span<char> out, CaseMode mode,
                                                          Progress progress) {
    const CommonCase& common = mode == CaseMode::Upper ? kUpperCommon : kLowerCommon;
    const CommonMap map(common);
    while (in.size() - progress.at.read > kStepBytes) {
        const char* from = in.data() + progress.at.read;
        const __m256i bytes = Load(from);
        __m256i converted = ConvertAscii(bytes, mode);
        if (const std::uint32_t high = Bits(bytes); high != 0) {
            if (!ConvertCommonStep(bytes, Load(from - 1), Load(from + 1), high, map, converted)) [[unlikely]] break;
        }
        WriteFirst(bytes, converted, ~std::uint32_t{0}, kStepBytes, out, progress);
        progress.lineEnds.Pass(Where(bytes, '\r'));
    }
    FinishSequence(in, out, common, progress);
    return progress;
}

// The most steps of any text between two tries of ConvertCommonSteps, in
// text of other scripts, where the tries seldom take a step.
constexpr std::size_t kMostOtherSteps = 64;

}  // namespace

TOVRUN_AVX2 BlockResult ConvertUtf8Block(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    const ChainedWindows& windows = ChainedFor(mode);
    Progress progress{.at = {.read = 0, .written = 0}, .lineFeeds = 0, .lineEnds = LineEnds(afterCr)};
    // The stores of a step have room: `out` holds twice the input, and no
    // step writes more than twice what it reads.
    //
    // The block's first step, and the one that ConvertCommonSteps stops at,
    // go to the steps of any text; after a try of ConvertCommonSteps that
    // takes no step, twice as many as after the try before, and after one
    // that does, half as many: in Cyrillic text a step of another letter is
    // soon past, in text of other scripts the tries cost little.
    std::size_t otherSteps = 1;
    std::size_t otherStepsLeft = 1;
    while (in.size() - progress.at.read >= kStepBytes) {
        ConvertStep(in, out, mode, windows, progress);
        if (--otherStepsLeft != 0) continue;
        const std::size_t tried = progress.at.read;
        progress = ConvertCommonSteps(in, out, mode, progress);
        otherSteps = progress.at.read - tried >= kStepBytes ? std::max(otherSteps / 2, std::size_t{1})
                                                            : std::min(2 * otherSteps, kMostOtherSteps);
        otherStepsLeft = otherSteps;
    }

    const BlockResult tail = portable::ConvertUtf8Block(in.subspan(progress.at.read), out.subspan(progress.at.written),
                                                        mode, progress.lineEnds.AfterCr());
    return {.written = progress.at.written + tail.written, .lineFeeds = progress.lineFeeds + tail.lineFeeds};
}

}  // namespace avx2

#endif
