#include "convert/text_converter.h"

#include <cstring>
#include <string_view>

#include "convert/convert_block.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::size_t Append(std::span<char> out, std::size_t at, std::string_view bytes) {
    std::memcpy(out.data() + at, bytes.data(), bytes.size());
    return at + bytes.size();
}

}  // namespace

std::size_t TextConverter::Convert(std::span<const char> block, std::span<char> out) {
    if (block.empty()) return 0;
    std::size_t written = 0;
    const bool afterCr = heldCr_;
    if (heldCr_) written = Append(out, written, "\r");

    // A CR at the end may be the first half of a CR LF whose LF opens the
    // next block: it waits for it, so that no output block ends between them.
    lineOpen_ = block.back() != '\n';
    heldCr_ = block.back() == '\r';
    if (heldCr_) block = block.first(block.size() - 1);

    const BlockResult converted = ConvertBlock(block, out.subspan(written), mode_, afterCr);
    lines_ += static_cast<std::int64_t>(converted.lineFeeds);
    return written + converted.written;
}

std::size_t TextConverter::Finish(std::span<char> out) {
    std::size_t written = 0;
    if (heldCr_) {
        written = Append(out, written, "\r");
        heldCr_ = false;
    }
    if (lineOpen_) written = EndLine(out, written);
    return written;
}

std::size_t TextConverter::EndLine(std::span<char> out, std::size_t at) {
    ++lines_;
    lineOpen_ = false;
    return Append(out, at, kLineEnd);
}
