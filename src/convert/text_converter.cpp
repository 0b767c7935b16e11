#include "convert/text_converter.h"

#include <cstring>
#include <string_view>

#include "convert/convert_block.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

std::size_t TextConverter::Convert(std::span<const char> block, std::span<char> out) {
    if (block.empty()) return 0;
    const BlockResult converted = ConvertBlock(block, out, mode_, afterCr_);
    afterCr_ = block.back() == '\r';
    lineOpen_ = block.back() != '\n';
    lines_ += static_cast<std::int64_t>(converted.lineFeeds);
    return converted.written;
}

std::size_t TextConverter::Finish(std::span<char> out) {
    if (!lineOpen_) return 0;
    ++lines_;
    lineOpen_ = false;
    std::memcpy(out.data(), kLineEnd.data(), kLineEnd.size());
    return kLineEnd.size();
}
