// The conversion kernels, and the -verbose echo's, on 64 KiB blocks that
// stay in cache, next to memcpy of the same blocks. Each run goes through 16 different blocks in turn, so
// that the branch predictor cannot learn one block by heart. The UTF-8 rows
// convert the same text in UTF-8, where its Cyrillic letters take two bytes,
// and the mixed corpus of many scripts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert_block.h"
#include "convert/echo_lines.h"
#include "convert/kernel_sets.h"
#include "convert/utf8_sequence.h"
#include "corpus.h"

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kBlocks = 16;

struct Text {
    const char* name;
    // When empty, the lines are joined by spaces; main leaves that form out of the UTF-8 rows.
    std::string_view lineEnd;
};
constexpr Text kTexts[] = {{"crlf", "\r\n"}, {"lf", "\n"}, {"one-line", ""}};

std::vector<std::string> Blocks(std::string_view lineEnd) {
    // Asks for one block more than is cut up, since the size is counted with CR LF. An LF line
    // adds at least 21 bytes where 22 are counted, so of 1,114,112 bytes at least 1,063,000 or so
    // are made, and 16 blocks need 1,048,576. The cuts fall at fixed offsets and may split a line
    // or a CR LF pair.
    const std::string text = MakeCorpus(lineEnd, kBlock * kBlocks + kBlock);
    std::vector<std::string> blocks;
    for (std::size_t i = 0; i < kBlocks; ++i) blocks.push_back(text.substr(i * kBlock, kBlock));
    return blocks;
}

// The code points of code page 1251's bytes 0x80 to 0xBF; from 0xC0 on are
// А-я, U+0410 on. 0x98, which the code page leaves out, stands for U+0098.
constexpr char16_t kPunctuationAndOtherLetters[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

std::string ToUtf8(std::string_view cp1251) {
    std::string utf8;
    for (const char byte : cp1251) {
        // Plain char may be signed; bytes from 0x80 on would then be negative and pass for ASCII
        // below.
        const auto code = static_cast<unsigned char>(byte);
        // Byte 0x97 is entry 23, U+2014, and becomes E2 80 94; byte 0xFF is U+0410 + 0x3F = U+044F
        // and becomes D1 8F. No result lies above U+FFFF, so three bytes are enough.
        const char32_t codePoint = code < 0x80   ? code
                                   : code < 0xC0 ? kPunctuationAndOtherLetters[code - 0x80]
                                                 : 0x410 + (code - 0xC0);
        if (codePoint < 0x80) {
            utf8 += static_cast<char>(codePoint);
        } else if (codePoint < 0x800) {
            utf8 += static_cast<char>(0xC0 | codePoint >> 6);
            utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | codePoint >> 12);
            utf8 += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
        }
    }
    return utf8;
}

// UTF-8 `text` in blocks of up to 64 KiB that end where a sequence does.
std::vector<std::string> SequenceBlocks(std::string_view text) {
    std::vector<std::string> blocks;
    // Counts blocks and does not watch for the end of the text, so callers must pass enough to
    // fill all 16; past the end the blocks would be empty.
    for (std::size_t at = 0; blocks.size() < kBlocks;) {
        const std::string_view block = text.substr(at, kBlock);
        // Bytes of a sequence that the cut leaves open are held back and begin the next block,
        // because `at` moves on by the shortened size.
        blocks.emplace_back(block.substr(0, block.size() - OpenSequenceAtEnd(block)));
        at += blocks.back().size();
    }
    return blocks;
}

// The corpus in UTF-8.
std::vector<std::string> Utf8Blocks(std::string_view lineEnd) {
    // No byte gets shorter in UTF-8, so this is more than 16 blocks take, with LF ends too.
    return SequenceBlocks(ToUtf8(MakeCorpus(lineEnd, 2 * (kBlock * kBlocks + kBlock))));
}

// The mixed corpus (bench/make_corpus mixed).
std::vector<std::string> MixedBlocks() {
    MixedCorpus corpus;
    std::string text;
    while (text.size() < kBlock * kBlocks + kBlock) corpus.AppendLine(text);
    return SequenceBlocks(text);
}

// Calls `work` once per timed iteration, on the blocks in rotation; what a caller sets up
// beforehand is not timed. `blocks` must not be empty, as its size is a divisor.
template <typename Work>
void RunOverBlocks(benchmark::State& state, const std::vector<std::string>& blocks, Work work) {
    std::size_t next = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        work(blocks[next]);
        // Adds up real sizes, as blocks cut at a sequence may be shorter than 64 KiB. The rate is
        // thus in input bytes, however much the kernel writes.
        bytes += blocks[next].size();
        next = (next + 1) % blocks.size();
        // Makes the compiler assume that memory is read here, so that it keeps the writes to the
        // output buffer.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void Memcpy(benchmark::State& state) {
    const std::vector<std::string> blocks = Blocks("\r\n");
    std::vector<char> out(kBlock);
    RunOverBlocks(state, blocks, [&](const std::string& block) {
        std::memcpy(out.data(), block.data(), block.size());
        benchmark::DoNotOptimize(out.data());
    });
}

void Convert(benchmark::State& state, KernelSet kernel, std::string_view lineEnd, CaseMode mode) {
    const std::vector<std::string> blocks = Blocks(lineEnd);
    // Twice the largest block, the same ratio of room to input that the fuzz target gives the
    // kernels.
    std::vector<char> out(2 * kBlock);
    RunOverBlocks(state, blocks, [&](const std::string& block) {
        benchmark::DoNotOptimize(kernel.convert(block, out, mode, false));
    });
}

void ConvertUtf8(benchmark::State& state, KernelSet kernel, std::string_view lineEnd, CaseMode mode) {
    // A block holds fewer letters here than in Convert, as the Cyrillic ones take two bytes, so
    // the same rate in bytes means less text converted.
    const std::vector<std::string> blocks = Utf8Blocks(lineEnd);
    std::vector<char> out(2 * kBlock);
    RunOverBlocks(state, blocks, [&](const std::string& block) {
        benchmark::DoNotOptimize(kernel.convertUtf8(block, out, mode, false));
    });
}

void ConvertMixed(benchmark::State& state, KernelSet kernel, CaseMode mode) {
    // The mixed corpus has only CR LF ends, hence no line-end parameter. Its ill-formed sequences
    // are part of what is timed.
    const std::vector<std::string> blocks = MixedBlocks();
    std::vector<char> out(2 * kBlock);
    RunOverBlocks(state, blocks, [&](const std::string& block) {
        benchmark::DoNotOptimize(kernel.convertUtf8(block, out, mode, false));
    });
}

// The -verbose echo of converted CR LF text.
void Echo(benchmark::State& state, KernelSet kernel) {
    const std::vector<std::string> blocks = Blocks("\r\n");
    std::vector<char> out(kBlock);
    RunOverBlocks(state, blocks, [&](const std::string& block) {
        // Starts as false for each block, so that no call depends on the block before.
        bool lineHasText = false;
        benchmark::DoNotOptimize(kernel.echo(block, out, lineHasText));
    });
}

}  // namespace

// Registers every row before the run starts: memcpy once, then for each usable kernel set 6 rows
// of code page text, 4 of UTF-8, 2 of the mixed corpus and 1 echo, so two sets give 27 rows. The
// names are what --benchmark_filter matches.
int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("memcpy", Memcpy);
    for (const KernelSet& kernel : UsableKernelSets()) {
        for (const Text& text : kTexts) {
            for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
                const std::string name = std::string(kernel.name) + "/" + text.name + (mode == CaseMode::Upper ? "/-H" : "/-L");
                benchmark::RegisterBenchmark(name.c_str(), Convert, kernel, text.lineEnd, mode);
            }
        }
    }
    for (const KernelSet& kernel : UsableKernelSets()) {
        for (const Text& text : kTexts) {
            if (text.lineEnd.empty()) continue;
            for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
                const std::string name =
                    std::string(kernel.name) + "/utf8-" + text.name + (mode == CaseMode::Upper ? "/-H" : "/-L");
                benchmark::RegisterBenchmark(name.c_str(), ConvertUtf8, kernel, text.lineEnd, mode);
            }
        }
    }
    for (const KernelSet& kernel : UsableKernelSets()) {
        for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            const std::string name = std::string(kernel.name) + "/utf8-mixed" + (mode == CaseMode::Upper ? "/-H" : "/-L");
            benchmark::RegisterBenchmark(name.c_str(), ConvertMixed, kernel, mode);
        }
    }
    for (const KernelSet& kernel : UsableKernelSets()) {
        benchmark::RegisterBenchmark(("echo/" + std::string(kernel.name)).c_str(), Echo, kernel);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
