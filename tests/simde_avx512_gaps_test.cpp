// The portable stand-ins of src/convert/simde_avx512_gaps.h against the
// instructions they stand in for, on a processor that has them.
#include <gtest/gtest.h>

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <simde/x86/avx512.h>

namespace {

using Bytes = std::array<std::uint8_t, 64>;

// The instructions themselves, each in a function of its own built for
// them, so that nothing else here needs the processor to have them; taken
// before the header below gives their names to the stand-ins.
[[gnu::target("avx512bw,avx512vbmi2")]] Bytes RealMaskExpandEpi8(const Bytes& kept, std::uint64_t mask,
                                                                 const Bytes& packed) {
    Bytes out;
    _mm512_storeu_si512(out.data(), _mm512_mask_expand_epi8(_mm512_loadu_si512(kept.data()), mask,
                                                            _mm512_loadu_si512(packed.data())));
    return out;
}

[[gnu::target("avx512bw,avx512vbmi2")]] Bytes RealMaskzCompressEpi8(std::uint64_t mask, const Bytes& bytes) {
    Bytes out;
    _mm512_storeu_si512(out.data(), _mm512_maskz_compress_epi8(mask, _mm512_loadu_si512(bytes.data())));
    return out;
}

[[gnu::target("avx512bw")]] Bytes RealMaskzLoaduEpi8(std::uint64_t mask, const void* from) {
    Bytes out;
    _mm512_storeu_si512(out.data(), _mm512_maskz_loadu_epi8(mask, from));
    return out;
}

[[gnu::target("avx512bw")]] void RealMaskStoreuEpi8(void* to, std::uint64_t mask, const Bytes& bytes) {
    _mm512_mask_storeu_epi8(to, mask, _mm512_loadu_si512(bytes.data()));
}

[[gnu::target("bmi2")]] std::uint64_t RealPdep(std::uint64_t bits, std::uint64_t mask) { return _pdep_u64(bits, mask); }
[[gnu::target("bmi2")]] std::uint64_t RealPext(std::uint64_t bits, std::uint64_t mask) { return _pext_u64(bits, mask); }

}  // namespace

#include "convert/simde_avx512_gaps.h"

namespace {

Bytes ToBytes(simde__m512i vector) { return simde_gaps::ToBytes(vector); }
simde__m512i FromBytes(const Bytes& bytes) { return simde_gaps::FromBytes(bytes); }

bool ProcessorHasThem() {
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi2");
}

// Masks of every kind: none, all, single bits at the ends, alternating,
// and random ones thin and dense; and random bytes to go with them.
class Cases {
public:
    Cases() {
        masks_ = {0, ~0ULL, 1, 1ULL << 63, 0x5555555555555555ULL, 0xAAAAAAAAAAAAAAAAULL, 0xFFFFFFFF00000000ULL,
                  0x00000000FFFFFFFFULL};
        std::mt19937_64 random(1251);
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t a = random();
            masks_.push_back(i % 3 == 0 ? a & random() : i % 3 == 1 ? a | random() : a);
        }
    }
    const std::vector<std::uint64_t>& masks() const { return masks_; }
    Bytes RandomBytes() {
        Bytes bytes;
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random_());
        return bytes;
    }

private:
    std::vector<std::uint64_t> masks_;
    std::mt19937_64 random_{65001};
};

class SimdeAvx512Gaps : public testing::Test {
protected:
    void SetUp() override {
        if (!ProcessorHasThem()) GTEST_SKIP() << "this processor lacks AVX-512 BW and VBMI2, or BMI2";
    }
    Cases cases_;
};

TEST_F(SimdeAvx512Gaps, ExpandAndCompressAsTheInstructions) {
    for (const std::uint64_t mask : cases_.masks()) {
        const Bytes kept = cases_.RandomBytes();
        const Bytes packed = cases_.RandomBytes();
        ASSERT_EQ(ToBytes(_mm512_mask_expand_epi8(FromBytes(kept), mask, FromBytes(packed))),
                  RealMaskExpandEpi8(kept, mask, packed))
            << std::hex << mask;
        ASSERT_EQ(ToBytes(_mm512_maskz_compress_epi8(mask, FromBytes(packed))), RealMaskzCompressEpi8(mask, packed))
            << std::hex << mask;
    }
}

// The store leaves every byte outside its mask as it was, as the
// instruction does.
TEST_F(SimdeAvx512Gaps, MaskedLoadAndStoreAsTheInstructions) {
    for (const std::uint64_t mask : cases_.masks()) {
        const Bytes memory = cases_.RandomBytes();
        ASSERT_EQ(ToBytes(_mm512_maskz_loadu_epi8(mask, memory.data())), RealMaskzLoaduEpi8(mask, memory.data()))
            << std::hex << mask;
        const Bytes stored = cases_.RandomBytes();
        Bytes byTheStandIn = memory;
        Bytes byTheInstruction = memory;
        _mm512_mask_storeu_epi8(byTheStandIn.data(), mask, FromBytes(stored));
        RealMaskStoreuEpi8(byTheInstruction.data(), mask, stored);
        ASSERT_EQ(byTheStandIn, byTheInstruction) << std::hex << mask;
    }
}

TEST_F(SimdeAvx512Gaps, BitDepositAndExtractAsTheInstructions) {
    std::mt19937_64 random(866);
    for (const std::uint64_t mask : cases_.masks()) {
        const std::uint64_t bits = random();
        ASSERT_EQ(_pdep_u64(bits, mask), RealPdep(bits, mask)) << std::hex << bits << " into " << mask;
        ASSERT_EQ(_pext_u64(bits, mask), RealPext(bits, mask)) << std::hex << bits << " from " << mask;
    }
}

}  // namespace
