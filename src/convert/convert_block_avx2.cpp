#include "convert/avx2.h"

#ifdef TOVRUN_AVX2_KERNEL

#include <array>
#include <bit>
#include <cstdint>

#include "convert/avx2_case_codes.h"
#include "convert/case_table.h"
#include "convert/line_ends.h"
#include "convert/portable.h"
#include "convert/shuffle_controls.h"

namespace avx2 {
namespace {

using Nibbles = std::array<unsigned char, 16>;  // one vpshufb table

// The case table, said so that 32 bytes are looked up at once.
// - A-Z and А-Я: every letter that changes moves by the same offset; two
//   range tests find them.
// - The 15 other pairs, all in 0x80..0xBF: a byte's offset is
//   offsets[rowCodes[high nibble] & columnCodes[low nibble]], three vpshufb.
//   The codes (avx2_case_codes.h) come from find_avx2_case_codes, a
//   program of the test build made from tools/find_avx2_case_codes.cpp,
//   which searches them out of the case table. The offsets follow from the
//   codes and the table, and the check below proves the whole map equal to
//   the table for every byte, in both modes.
struct VectorCase {
    unsigned char latinFirst;     // the first of the 26 Latin letters that change
    unsigned char cyrillicFirst;  // the first of the 32 Cyrillic ones
    unsigned char rangeOffset;    // what both ranges add, modulo 256
    Nibbles rowCodes;             // zero outside the rows 0x8_ to 0xB_
    Nibbles columnCodes;
    Nibbles offsets;
};

constexpr unsigned kFirstRow = 0x8;
constexpr unsigned kRows = 4;

consteval VectorCase MakeVectorCase(CaseMode mode, const NibbleCodes& codes) {
    using namespace case_table;
    const bool upper = mode == CaseMode::Upper;
    const unsigned char smallShift = upper ? kSmallOffset : 0;
    VectorCase vc{
        .latinFirst = static_cast<unsigned char>(kLatinCapitals + smallShift),
        .cyrillicFirst = static_cast<unsigned char>(kCyrillicCapitals + smallShift),
        .rangeOffset = static_cast<unsigned char>(upper ? -kSmallOffset : kSmallOffset),
        .rowCodes = {},
        .columnCodes = codes.columns,
        .offsets = {},
    };
    for (unsigned row = 0; row < kRows; ++row) vc.rowCodes[kFirstRow + row] = codes.rows[row];
    for (unsigned byte = 16 * kFirstRow; byte < 16 * (kFirstRow + kRows); ++byte) {
        const unsigned code = vc.rowCodes[byte >> 4] & codes.columns[byte & 0x0F];
        vc.offsets[code] = static_cast<unsigned char>(For(mode)[byte] - byte);
    }
    return vc;
}

constexpr VectorCase kUpper = MakeVectorCase(CaseMode::Upper, kUpperCaseCodes);
constexpr VectorCase kLower = MakeVectorCase(CaseMode::Lower, kLowerCaseCodes);

// What the vector code below computes for one byte, step for step.
constexpr bool InRange(unsigned char byte, unsigned char first, unsigned char count) {
    // Moved so that the range starts at -128, one signed comparison tells.
    const auto moved = static_cast<signed char>(static_cast<unsigned char>(byte - first + 0x80));
    return moved < -128 + count;
}
constexpr unsigned char Model(unsigned char byte, const VectorCase& vc) {
    const bool inRanges = InRange(byte, vc.latinFirst, 26) || InRange(byte, vc.cyrillicFirst, 32);
    const unsigned char other = vc.offsets[vc.rowCodes[byte >> 4] & vc.columnCodes[byte & 0x0F]];
    return static_cast<unsigned char>(byte + (inRanges ? vc.rangeOffset : 0) + other);
}

consteval bool ModelMatchesTable(const VectorCase& vc, CaseMode mode) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (Model(static_cast<unsigned char>(byte), vc) != case_table::For(mode)[byte]) return false;
    }
    return true;
}
static_assert(ModelMatchesTable(kUpper, CaseMode::Upper) && ModelMatchesTable(kLower, CaseMode::Lower),
              "the nibble codes do not fit the case table: put those that find_avx2_case_codes prints "
              "(cmake --build BUILD --target find_avx2_case_codes, then BUILD/tests/find_avx2_case_codes) "
              "into src/convert/avx2_case_codes.h");

using shuffle_controls::kSpreads;

TOVRUN_AVX2 inline __m256i Splat(unsigned char byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
TOVRUN_AVX2 inline __m256i Table(const Nibbles& table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}
// The case map of VectorCase, with its constants in registers.
struct VectorMap {
    __m256i latinMove, latinEnd, cyrillicMove, cyrillicEnd, rangeOffset;
    __m256i lowNibble, rowCodes, columnCodes, offsets;

    TOVRUN_AVX2 explicit VectorMap(const VectorCase& vc)
        : latinMove(Splat(static_cast<unsigned char>(0x80 - vc.latinFirst))),
          latinEnd(Splat(static_cast<unsigned char>(-128 + 26))),
          cyrillicMove(Splat(static_cast<unsigned char>(0x80 - vc.cyrillicFirst))),
          cyrillicEnd(Splat(static_cast<unsigned char>(-128 + 32))),
          rangeOffset(Splat(vc.rangeOffset)),
          lowNibble(Splat(0x0F)),
          rowCodes(Table(vc.rowCodes)),
          columnCodes(Table(vc.columnCodes)),
          offsets(Table(vc.offsets)) {}

    TOVRUN_AVX2 static __m256i InRange(__m256i bytes, __m256i move, __m256i end) {
        return _mm256_cmpgt_epi8(end, _mm256_add_epi8(bytes, move));
    }
    TOVRUN_AVX2 __m256i Convert(__m256i bytes) const {
        const __m256i inRanges = _mm256_or_si256(InRange(bytes, latinMove, latinEnd), InRange(bytes, cyrillicMove, cyrillicEnd));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowNibble);
        const __m256i low = _mm256_and_si256(bytes, lowNibble);
        const __m256i code = _mm256_and_si256(_mm256_shuffle_epi8(rowCodes, high), _mm256_shuffle_epi8(columnCodes, low));
        const __m256i other = _mm256_shuffle_epi8(offsets, code);
        return _mm256_add_epi8(bytes, _mm256_add_epi8(_mm256_and_si256(inRanges, rangeOffset), other));
    }
};

// Writes the 8 bytes of `lane` from `first` (0 or 8) at `to`, with a CR
// before each whose bit is set in `bare`; stores 16 bytes.
TOVRUN_AVX2 inline void WriteSpread(__m128i lane, int first, std::uint32_t bare, char* to) {
    __m128i control = _mm_load_si128(reinterpret_cast<const __m128i*>(kSpreads[bare & 0xFF].data()));
    control = _mm_add_epi8(control, _mm_set1_epi8(static_cast<char>(first)));
    const __m128i spread = _mm_blendv_epi8(_mm_shuffle_epi8(lane, control), _mm_set1_epi8('\r'), control);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), spread);
}

// Where the group of 8 bytes that starts at `first` goes, when every bare LF
// before it has had a CR put in front. Counted from `bare` alone, so the
// four groups of a step are placed independently of each other.
TOVRUN_AVX2 inline std::size_t SpreadStart(std::uint32_t bare, unsigned first) {
    const std::uint32_t before = first == 32 ? bare : bare & ((std::uint32_t{1} << first) - 1);
    return first + static_cast<std::size_t>(std::popcount(before));
}

// Writes a converted step at `to`, with a CR put before each LF that `bare`
// marks, more than two of them; returns the bytes written: 8 bytes at a
// time, each spread out to make room for the CRs it needs. Only LFs make
// the output outgrow the input, so `out` has room for the full-width
// stores, which may reach past what a step writes.
TOVRUN_AVX2 std::size_t WriteManyCrs(__m256i converted, std::uint32_t bare, char* to) {
    const __m128i low = _mm256_castsi256_si128(converted);
    const __m128i high = _mm256_extracti128_si256(converted, 1);
    WriteSpread(low, 0, bare, to);
    WriteSpread(low, 8, bare >> 8, to + SpreadStart(bare, 8));
    WriteSpread(high, 0, bare >> 16, to + SpreadStart(bare, 16));
    WriteSpread(high, 8, bare >> 24, to + SpreadStart(bare, 24));
    return SpreadStart(bare, 32);
}

// How far the conversion of a block has got.
struct Progress {
    std::size_t read;
    std::size_t written;
    std::size_t lineFeeds;
    bool afterCr;  // whether the byte before `read` is a CR
};

// Two steps at a time, so that text with CR LF line ends takes one branch
// per 64 bytes, while a whole pair is left.
TOVRUN_AVX2 Progress ConvertSteps(std::span<const char> in, std::span<char> out, const VectorCase& vc, bool afterCr) {
    const VectorMap map(vc);
    std::size_t read = 0;
    std::size_t written = 0;
    std::size_t lineFeeds = 0;
    BareLineFeeds<std::uint64_t> lineEnds(afterCr);

    while (in.size() - read >= 2 * kStepBytes) {
        const __m256i first = Load(in.data() + read);
        const __m256i second = Load(in.data() + read + kStepBytes);
        const std::uint64_t lineFeedsHere = Where(first, '\n') | std::uint64_t{Where(second, '\n')} << 32;
        const std::uint64_t carriageReturns = Where(first, '\r') | std::uint64_t{Where(second, '\r')} << 32;
        const std::uint64_t bare = lineEnds.Of(lineFeedsHere, carriageReturns);
        lineFeeds += static_cast<std::size_t>(std::popcount(lineFeedsHere));
        lineEnds.Pass(carriageReturns);
        read += 2 * kStepBytes;

        if (bare == 0) {
            Store(out.data() + written, map.Convert(first));
            Store(out.data() + written + kStepBytes, map.Convert(second));
            written += 2 * kStepBytes;
            continue;
        }
        const auto firstBare = static_cast<std::uint32_t>(bare);
        const auto secondBare = static_cast<std::uint32_t>(bare >> 32);
        if (AtMostTwo(firstBare) && AtMostTwo(secondBare)) [[likely]] {
            written += WriteWithCrs(map.Convert(first), firstBare, out.data() + written);
            written += WriteWithCrs(map.Convert(second), secondBare, out.data() + written);
            continue;
        }
        written += WriteManyCrs(map.Convert(first), firstBare, out.data() + written);
        written += WriteManyCrs(map.Convert(second), secondBare, out.data() + written);
    }
    return {.read = read, .written = written, .lineFeeds = lineFeeds, .afterCr = lineEnds.AfterCr()};
}

}  // namespace

TOVRUN_AVX2 BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    const Progress at = ConvertSteps(in, out, mode == CaseMode::Upper ? kUpper : kLower, afterCr);
    const BlockResult tail = portable::ConvertBlock(in.subspan(at.read), out.subspan(at.written), mode, at.afterCr);
    return {.written = at.written + tail.written, .lineFeeds = at.lineFeeds + tail.lineFeeds};
}

}  // namespace avx2

#endif
