// Whole-file conversion, fed in blocks of random sizes, against a plain
// byte-at-a-time reference of the same rules; and every block kernel under
// test that the machine can run against the same reference: the tool's, or
// in convert_simde_fuzzer the AVX-512 kernels built against SIMDe.
//
// The input's first byte picks the case (bit 0) and seeds the block sizes;
// the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "convert/convert_block.h"
#include "convert/kernel_sets.h"
#include "convert/text_converter.h"

// From tests/, shared with the unit tests.
#include "byte_by_byte_reference.h"
#include "kernel_sets_under_test.h"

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
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);

    TextConverter converter(mode);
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

    const ReferenceText expected = ByteByByteReference(file, mode, false, true);
    Require(converted.text == expected.text);
    Require(converted.lines == expected.lines);

    // Each kernel on the whole file as one block: no line end is added.
    const ReferenceText block = ByteByByteReference(file, mode, false, false);
    for (const KernelSet& kernel : KernelSetsUnderTest()) {
        if (!kernel.runsHere()) continue;
        std::string out(2 * file.size(), '\0');
        const BlockResult result = kernel.convert(file, out, mode, false);
        Require(out.substr(0, result.written) == block.text);
        Require(static_cast<std::int64_t>(result.lineFeeds) == block.lines);
    }
    return 0;
}
