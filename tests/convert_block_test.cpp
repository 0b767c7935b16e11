#include "convert/convert_block.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_by_byte_reference.h"
#include "convert/avx2.h"
#include "convert/neon.h"
#include "kernel_set_printing.h"

namespace {

// Runs `kernel` on `in` placed `offset` bytes into a buffer, so that every
// alignment of the input and of the output is tried.
void ExpectLikeReference(const KernelSet& kernel, std::string_view in, CaseMode mode, bool afterCr, std::size_t offset) {
    std::string source(offset, '#');
    source += in;
    std::string out(offset + 2 * in.size(), '\0');
    const BlockResult result =
        kernel.convert(std::string_view(source).substr(offset), std::span(out).subspan(offset), mode, afterCr);
    const ReferenceText expected = ByteByByteReference(in, mode, afterCr, false);
    ASSERT_EQ(out.substr(offset, result.written), expected.text)
        << kernel.name << ", offset " << offset << ", after CR " << afterCr;
    ASSERT_EQ(static_cast<std::int64_t>(result.lineFeeds), expected.lines) << kernel.name;
}

class ConvertBlockTest : public testing::TestWithParam<KernelSet> {};

TEST_P(ConvertBlockTest, MapsEveryByteAtEveryAlignment) {
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
    // Twice over, starting at every byte, so that each byte sits at every
    // place of a vector step and in the tail after the last one.
    const std::string twice = everyByte + everyByte;
    for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
        for (std::size_t start = 0; start < 256; ++start) {
            ExpectLikeReference(GetParam(), std::string_view(twice).substr(start, 256), mode, false, start % 64);
        }
    }
}

TEST_P(ConvertBlockTest, PutsACrBeforeEveryBareLineFeedWhereverItFalls) {
    std::mt19937 random(1251);
    const std::string_view alphabet = "\r\n\n\n\r\nab\xE0\xDF\xB8\x83";
    for (int round = 0; round < 3000; ++round) {
        std::string in(std::uniform_int_distribution<std::size_t>(0, 200)(random), '\0');
        for (char& byte : in) byte = alphabet[random() % alphabet.size()];
        const CaseMode mode = round % 2 == 0 ? CaseMode::Upper : CaseMode::Lower;
        ExpectLikeReference(GetParam(), in, mode, round % 3 == 0, round % 37);
    }
}

TEST_P(ConvertBlockTest, PutsCrsIntoLinesOfEveryLength) {
    // Long lines leave at most one LF in 16 bytes, short ones several.
    for (std::size_t length = 0; length <= 70; ++length) {
        for (const std::string_view lineEnd : {"\n", "\r\n"}) {
            std::string in;
            for (std::size_t i = 0; in.size() < 400; ++i) in += std::string(length, "z\xFF\xB8"[i % 3]) + std::string(lineEnd);
            ExpectLikeReference(GetParam(), in, CaseMode::Upper, false, length % 32);
        }
    }
}

TEST_P(ConvertBlockTest, HandlesRunsOfLineFeedsAndCarriageReturns) {
    for (const std::string_view run : {"\n", "\r", "\r\n", "\n\r"}) {
        std::string in;
        for (int i = 0; i < 40; ++i) in += run;
        for (const bool afterCr : {false, true}) ExpectLikeReference(GetParam(), in, CaseMode::Upper, afterCr, 0);
    }
}

// Each usable set can be forced, and a name none has falls back to the
// fastest. The choice is made once a process, so each is made in a child.
TEST(ChosenKernelSet, IsTheOneTovrunKernelNamesOrTheFastest) {
    std::vector<std::pair<std::string, std::string_view>> cases = {{"no-such-set", UsableKernelSets().front().name}};
    for (const KernelSet& set : UsableKernelSets()) cases.emplace_back(set.name, set.name);
    for (const auto& [wanted, chosen] : cases) {
        const pid_t child = fork();
        if (child == 0) {
            setenv("TOVRUN_KERNEL", wanted.c_str(), 1);
            _exit(ChosenKernelSet().name == chosen ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "TOVRUN_KERNEL=" << wanted;
    }
}

// The fastest set this processor has is the one that runs by default (as
// the test above shows): NEON on arm64, AVX2 on an x86-64 that has it. The
// log names it.
TEST(ChosenKernelSet, IsTheFastestThisProcessorHas) {
    std::string_view fastest = "portable";
#if defined(TOVRUN_NEON_KERNEL)
    fastest = "neon";
#elif defined(TOVRUN_AVX2_KERNEL)
    if (CpuRunsAvx2Kernels()) fastest = "avx2";
#endif
    std::cout << "kernel set chosen here: " << UsableKernelSets().front().name << '\n';
    EXPECT_EQ(UsableKernelSets().front().name, fastest);
}

INSTANTIATE_TEST_SUITE_P(UsableKernels, ConvertBlockTest, testing::ValuesIn(UsableKernelSets().begin(), UsableKernelSets().end()),
                         [](const testing::TestParamInfo<KernelSet>& info) { return std::string(info.param.name); });

}  // namespace
