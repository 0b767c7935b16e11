// Whole-file conversion, fed in blocks of random sizes, against a plain
// reference of the same rules, a byte or a sequence at a time, the blocks
// converted in turn and, each by the converter made for it, side by side
// (the last first); and every
// block kernel under test that the machine can run against the same
// reference: the tool's, or in convert_simde_fuzzer the AVX-512 kernels
// built against SIMDe.
//
// The input's first byte picks the case (bit 0) and the encoding (bit 1:
// UTF-8, as -utf8 chooses it), and seeds the block sizes; the rest is the
// file. In code page 1251 a file that starts with UTF-8's byte-order mark is
// UTF-8 all the same, as the tool takes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert_block.h"
#include "convert/kernel_sets.h"
#include "convert/text_converter.h"

// From tests/, shared with the unit tests.
#include "byte_by_byte_reference.h"
#include "kernel_sets_under_test.h"
#include "utf8_reference.h"

namespace {

void Require(bool holds) {
    if (!holds) std::abort();
}

// Block sizes from 1 to about 1000, from a seed, the same for the same input.
class BlockSizes {
public:
    explicit BlockSizes(std::uint8_t seed) : state_(seed * 2654435761u + 1) {}
    std::size_t Next() {
        state_ = state_ * 1103515245u + 12345u;
        const std::uint32_t pick = state_ >> 16;
        return (pick & 3) == 0 ? 1 + (pick >> 2) % 1000 : 1 + (pick >> 2) % 70;
    }

private:
    std::uint32_t state_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const CaseMode mode = (data[0] & 1) != 0 ? CaseMode::Upper : CaseMode::Lower;
    const bool utf8Chosen = (data[0] & 2) != 0;
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool utf8 = utf8Chosen || file.starts_with("\xEF\xBB\xBF");

    TextConverter converter(mode, utf8Chosen);
    BlockSizes sizes(data[0]);
    ReferenceText converted;
    std::string buffer;
    for (std::size_t at = 0; at < file.size();) {
        const std::string_view block = file.substr(at, sizes.Next());
        buffer.resize(TextConverter::OutputCapacity(block.size()));
        converted.text.append(buffer, 0, converter.Convert(block, buffer));
        at += block.size();
    }
    buffer.resize(TextConverter::kFinishCapacity);
    converted.text.append(buffer, 0, converter.Finish(buffer));
    converted.lines = converter.lines();

    const ReferenceText expected = (utf8 ? Utf8Reference : ByteByByteReference)(file, mode, false, true);
    Require(converted.text == expected.text);
    Require(converted.lines == expected.lines);

    TextConverter reader(mode, utf8Chosen);
    BlockSizes sameSizes(data[0]);
    std::vector<std::string_view> blocks;
    std::vector<TextConverter> forBlocks;
    for (std::size_t at = 0; at < file.size(); at += blocks.back().size()) {
        blocks.push_back(file.substr(at, sameSizes.Next()));
        forBlocks.push_back(reader.ConverterFor(blocks.back()));
    }
    TextConverter last = reader.ConverterFor({});
    buffer.resize(TextConverter::kFinishCapacity);
    const std::string end(buffer, 0, last.Finish(buffer));
    std::int64_t lines = last.lines();
    std::vector<std::string> parts(blocks.size());
    for (std::size_t index = blocks.size(); index-- > 0;) {
        buffer.resize(TextConverter::OutputCapacity(blocks[index].size()));
        parts[index].assign(buffer, 0, forBlocks[index].Convert(blocks[index], buffer));
        lines += forBlocks[index].lines();
    }
    std::string sideBySide;
    for (const std::string& part : parts) sideBySide += part;
    Require(sideBySide + end == expected.text);
    Require(lines == expected.lines);

    // Each kernel of the encoding chosen on the whole file as one block, in
    // exactly the room it may fill: no line end is added, and in UTF-8 a
    // sequence that the end cuts is copied as it is.
    const ReferenceText block = (utf8Chosen ? Utf8Reference : ByteByByteReference)(file, mode, false, false);
    for (const KernelSet& kernel : KernelSetsUnderTest()) {
        if (!kernel.runsHere()) continue;
        std::string out(2 * file.size(), '\0');
        const BlockResult result = (utf8Chosen ? kernel.convertUtf8 : kernel.convert)(file, out, mode, false);
        Require(out.substr(0, result.written) == block.text);
        Require(static_cast<std::int64_t>(result.lineFeeds) == block.lines);
    }
    return 0;
}
