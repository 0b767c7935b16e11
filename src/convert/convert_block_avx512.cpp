#include "convert/avx512.h"

#ifdef TOVRUN_AVX512_KERNEL

#include <algorithm>
#include <cstdint>

#include "convert/case_table.h"
#include "convert/line_ends.h"

namespace avx512 {
inline namespace TOVRUN_AVX512_BUILD {
namespace {

constexpr std::size_t kHalfBytes = kStepBytes / 2;

// The case table held in four registers: vpermi2b looks each byte up by its
// low 7 bits in two of them, and its top bit picks the answer of the first
// two or the last two.
class CaseMap {
public:
    TOVRUN_AVX512 explicit CaseMap(const case_table::Table& table) {
        for (std::size_t q = 0; q < 4; ++q) quarters_[q] = _mm512_loadu_si512(table.data() + kStepBytes * q);
    }
    TOVRUN_AVX512 __m512i Convert(__m512i bytes) const {
        const __m512i low = _mm512_permutex2var_epi8(quarters_[0], bytes, quarters_[1]);
        const __m512i high = _mm512_permutex2var_epi8(quarters_[2], bytes, quarters_[3]);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
    }

private:
    __m512i quarters_[4];
};

// The LFs of a step, and those among them that no CR comes before, which
// get one.
struct LineFeeds {
    std::uint64_t all;
    std::uint64_t bare;
};

// `lineEnds` moves on past the step.
TOVRUN_AVX512_ALWAYS_INLINE LineFeeds FindLineFeeds(__m512i bytes, BareLineFeeds<std::uint64_t>& lineEnds) {
    const std::uint64_t lineFeeds = Where(bytes, '\n');
    const std::uint64_t carriageReturns = Where(bytes, '\r');
    const std::uint64_t bare = lineEnds.Of(lineFeeds, carriageReturns);
    lineEnds.Pass(carriageReturns);
    return {.all = lineFeeds, .bare = bare};
}


// Writes a converted step with a CR before each LF that `bare` marks;
// returns the bytes written.
TOVRUN_AVX512_ALWAYS_INLINE std::size_t WriteStep(__m512i converted, std::uint64_t bare, char* to) {
    if (bare == 0) {
        Store(to, converted);
        return kStepBytes;
    }
    const auto lowBare = static_cast<std::uint32_t>(bare);
    Store(to, WithCrs(converted, lowBare));
    Store(to + kHalfBytes + Count(lowBare), WithCrs(UpperHalf(converted), static_cast<std::uint32_t>(bare >> 32)));
    return kStepBytes + Count(bare);
}

}  // namespace

TOVRUN_AVX512 BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    const CaseMap map(case_table::For(mode));
    std::size_t read = 0;
    std::size_t written = 0;
    std::size_t lineFeeds = 0;
    BareLineFeeds<std::uint64_t> lineEnds(afterCr);

    // Whole steps, two at a time so that text with CR LF line ends takes one
    // branch per 128 bytes, with full-width stores, which may reach past
    // what a step writes: `out` has room, since only LFs make the output
    // outgrow the input.
    while (in.size() - read >= 2 * kStepBytes) {
        const __m512i first = Load(in.data() + read);
        const __m512i second = Load(in.data() + read + kStepBytes);
        const LineFeeds firstFound = FindLineFeeds(first, lineEnds);
        const LineFeeds secondFound = FindLineFeeds(second, lineEnds);
        lineFeeds += Count(firstFound.all) + Count(secondFound.all);
        read += 2 * kStepBytes;

        char* to = out.data() + written;
        if ((firstFound.bare | secondFound.bare) == 0) {
            Store(to, map.Convert(first));
            Store(to + kStepBytes, map.Convert(second));
            written += 2 * kStepBytes;
            continue;
        }
        written += WriteStep(map.Convert(first), firstFound.bare, to);
        written += WriteStep(map.Convert(second), secondFound.bare, out.data() + written);
    }
    if (in.size() - read >= kStepBytes) {
        const __m512i bytes = Load(in.data() + read);
        const LineFeeds found = FindLineFeeds(bytes, lineEnds);
        lineFeeds += Count(found.all);
        read += kStepBytes;
        written += WriteStep(map.Convert(bytes), found.bare, out.data() + written);
    }

    // The rest, fewer bytes than a step, with masked loads and stores that
    // touch only its own. Zeros stand in for the bytes after it: no LF, no CR.
    const std::size_t count = in.size() - read;
    if (count == 0) return {.written = written, .lineFeeds = lineFeeds};
    const __m512i bytes = _mm512_maskz_loadu_epi8(FirstBytes(count), in.data() + read);
    const LineFeeds found = FindLineFeeds(bytes, lineEnds);
    const __m512i converted = map.Convert(bytes);
    const auto lowBare = static_cast<std::uint32_t>(found.bare);
    const auto highBare = static_cast<std::uint32_t>(found.bare >> 32);
    const std::size_t lowCount = std::min(count, kHalfBytes);
    const std::size_t lowWritten = lowCount + Count(lowBare);
    const std::size_t highWritten = count - lowCount + Count(highBare);
    char* to = out.data() + written;
    _mm512_mask_storeu_epi8(to, FirstBytes(lowWritten), WithCrs(converted, lowBare));
    _mm512_mask_storeu_epi8(to + lowWritten, FirstBytes(highWritten), WithCrs(UpperHalf(converted), highBare));
    return {.written = written + lowWritten + highWritten, .lineFeeds = lineFeeds + Count(found.all)};
}

}  // namespace TOVRUN_AVX512_BUILD
}  // namespace avx512

#endif
