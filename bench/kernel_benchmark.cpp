// The conversion kernels, and the -verbose echo's, on 64 KiB blocks that
// stay in cache, next to memcpy of the same blocks. Each run goes through 16 different blocks in turn, so
// that the branch predictor cannot learn one block by heart.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert_block.h"
#include "convert/echo_lines.h"
#include "convert/kernel_sets.h"
#include "corpus.h"

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kBlocks = 16;

struct Text {
    const char* name;
    std::string_view lineEnd;
};
constexpr Text kTexts[] = {{"crlf", "\r\n"}, {"lf", "\n"}, {"one-line", ""}};

std::vector<std::string> Blocks(std::string_view lineEnd) {
    const std::string text = MakeCorpus(lineEnd, kBlock * kBlocks + kBlock);
    std::vector<std::string> blocks;
    for (std::size_t i = 0; i < kBlocks; ++i) blocks.push_back(text.substr(i * kBlock, kBlock));
    return blocks;
}

template <typename Work>
void RunOverBlocks(benchmark::State& state, const std::vector<std::string>& blocks, Work work) {
    std::size_t next = 0;
    for (auto _ : state) {
        work(blocks[next]);
        next = (next + 1) % blocks.size();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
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
    std::vector<char> out(2 * kBlock);
    RunOverBlocks(state, blocks, [&](const std::string& block) {
        benchmark::DoNotOptimize(kernel.convert(block, out, mode, false));
    });
}

// The -verbose echo of converted CR LF text.
void Echo(benchmark::State& state, KernelSet kernel) {
    const std::vector<std::string> blocks = Blocks("\r\n");
    std::vector<char> out(kBlock);
    RunOverBlocks(state, blocks, [&](const std::string& block) {
        bool lineHasText = false;
        benchmark::DoNotOptimize(kernel.echo(block, out, lineHasText));
    });
}

}  // namespace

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
        benchmark::RegisterBenchmark(("echo/" + std::string(kernel.name)).c_str(), Echo, kernel);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
