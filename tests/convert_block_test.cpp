#include "convert/convert_block.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "byte_by_byte_reference.h"
#include "kernel_set_test.h"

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

class ConvertBlockTest : public KernelSetTest {};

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

TEST_P(ConvertBlockTest, PutsCrsIntoLongTextsThatSwitchLineEnds) {
    // Several KiB, so that a kernel goes from its path for CR LF text into
    // the one for bare LFs and back again, many times: runs of LF lines and
    // of CR LF lines, lines of every length up to past a step pair, and now
    // and then a stray CR.
    std::mt19937 random(1251);
    for (int round = 0; round < 200; ++round) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(1000, 6000)(random);
        std::string in;
        bool bareLineFeeds = round % 2 == 0;
        while (in.size() < size) {
            if (random() % 8 == 0) bareLineFeeds = !bareLineFeeds;
            std::string line(std::uniform_int_distribution<std::size_t>(0, 150)(random), '\0');
            for (char& byte : line) byte = "a\xE0\xFF\xB8 "[random() % 5];
            if (random() % 16 == 0) line += '\r';
            in += line + (bareLineFeeds ? "\n" : "\r\n");
        }
        const CaseMode mode = round % 2 == 0 ? CaseMode::Upper : CaseMode::Lower;
        ExpectLikeReference(GetParam(), in, mode, round % 3 == 0, round % 37);
    }
}

TEST_P(ConvertBlockTest, HandlesRunsOfLineFeedsAndCarriageReturns) {
    struct Run {
        std::string_view bytes;
        int times;
    };
    // The long runs fill more than 255 words, each byte an LF or a CR: the
    // most LFs a word-at-a-time kernel counts in one word's place.
    const Run runs[] = {{"\n", 40}, {"\r", 40}, {"\r\n", 40}, {"\n\r", 40}, {"\n", 3000}, {"\r\n", 1500}, {"\n\r", 1500}};
    for (const Run& run : runs) {
        std::string in;
        for (int i = 0; i < run.times; ++i) in += run.bytes;
        for (const bool afterCr : {false, true}) ExpectLikeReference(GetParam(), in, CaseMode::Upper, afterCr, 0);
    }
}

TEST_P(ConvertBlockTest, PutsCrsWhereverALineEndFallsInAWord) {
    // Each line end at every place of three words and as the block's last
    // bytes, with letters around it that every mode changes.
    for (const std::string_view lineEnd : {"\n", "\r\n", "\r", "\n\n", "\r\r\n", "\n\r\n"}) {
        for (std::size_t place = 0; place <= 24; ++place) {
            const std::string in = std::string(place, '\xFF') + std::string(lineEnd) + std::string(24 - place, 'q');
            for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
                for (const bool afterCr : {false, true}) ExpectLikeReference(GetParam(), in, mode, afterCr, place % 8);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, ConvertBlockTest, testing::ValuesIn(KernelSetsUnderTest()), KernelSetName);

}  // namespace
