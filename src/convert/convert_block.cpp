#include "convert/convert_block.h"

#include <string_view>
#include <vector>

#include "convert/block_kernels.h"

BlockResult ConvertBlockPortable(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    BlockResult result{.written = 0, .lineFeeds = 0};
    std::string_view rest(in.data(), in.size());
    bool crBefore = afterCr;
    for (;;) {
        const std::size_t lineFeed = rest.find('\n');
        const std::string_view text = rest.substr(0, lineFeed);
        ConvertLine(text, out.subspan(result.written), mode);
        result.written += text.size();
        if (lineFeed == std::string_view::npos) return result;

        if (!(text.empty() ? crBefore : text.back() == '\r')) out[result.written++] = '\r';
        out[result.written++] = '\n';
        ++result.lineFeeds;
        rest.remove_prefix(lineFeed + 1);
        crBefore = false;
    }
}

std::span<const BlockKernel> UsableBlockKernels() {
    static const std::vector<BlockKernel> kernels = [] {
        std::vector<BlockKernel> usable;
#ifdef TOVRUN_AVX2_KERNEL
        if (CpuRunsAvx2Kernels()) usable.push_back({"avx2", ConvertBlockAvx2});
#endif
        usable.push_back({"portable", ConvertBlockPortable});
        return usable;
    }();
    return kernels;
}

BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    static const auto fastest = UsableBlockKernels().front().convert;
    return fastest(in, out, mode, afterCr);
}
