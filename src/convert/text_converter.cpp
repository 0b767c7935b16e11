#include "convert/text_converter.h"

#include <cstring>
#include <string_view>

#include "convert/convert_block.h"
#include "convert/utf8_sequence.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::size_t TextConverter::Convert(std::span<const char> block, std::span<char> out) {
    return Take(block, out, Pass::Convert);
}

TextConverter TextConverter::ConverterFor(std::span<const char> block) {
    TextConverter forBlock = *this;
    forBlock.lines_ = 0;
    // A skipped pass writes only what a held sequence becomes.
    std::array<char, 2 * 2 * kMostHeld> held{};
    Take(block, held, Pass::Skip);
    return forBlock;
}

std::size_t TextConverter::Take(std::span<const char> block, std::span<char> out, Pass pass) {
    if (block.empty()) return 0;
    if (size_ < start_.size()) {
        const auto have = static_cast<std::size_t>(size_);
        std::memcpy(start_.data() + have, block.data(), std::min(block.size(), start_.size() - have));
    }
    size_ += block.size();
    lineOpen_ = block.back() != '\n';
    if (encoding_ == Encoding::NotYetKnown && !TellEncoding(block)) return 0;

    std::size_t written = 0;
    const std::size_t taken = ConvertHeld(block, out, written, pass);
    if (taken == block.size()) return written;
    const std::span<const char> rest = block.subspan(taken);
    const std::size_t open = encoding_ == Encoding::Utf8 ? OpenSequenceAtEnd(rest) : 0;
    written += ConvertWhole(rest.first(rest.size() - open), out.subspan(written), pass);
    std::memcpy(held_.data(), rest.data() + rest.size() - open, open);
    heldSize_ = open;
    return written;
}

std::size_t TextConverter::Finish(std::span<char> out) {
    std::size_t written = 0;
    if (heldSize_ > 0) {
        // A text of only the start of the mark is code page 1251; a UTF-8
        // sequence that the end cuts short is copied as it is.
        if (encoding_ == Encoding::NotYetKnown) encoding_ = Encoding::Cp1251;
        written = ConvertWhole(std::span(held_).first(heldSize_), out, Pass::Convert);
        heldSize_ = 0;
    }
    if (!lineOpen_ || OnlyTheMark()) return written;
    ++lines_;
    lineOpen_ = false;
    std::memcpy(out.data() + written, kLineEnd.data(), kLineEnd.size());
    return written + kLineEnd.size();
}

bool TextConverter::TellEncoding(std::span<const char> block) {
    std::array<char, kByteOrderMark.size()> start{};
    std::memcpy(start.data(), held_.data(), heldSize_);
    const std::size_t fromBlock = std::min(block.size(), start.size() - heldSize_);
    std::memcpy(start.data() + heldSize_, block.data(), fromBlock);
    const std::string_view seen(start.data(), heldSize_ + fromBlock);
    if (seen != kByteOrderMark.substr(0, seen.size())) {
        encoding_ = Encoding::Cp1251;
        return true;
    }
    if (seen.size() == kByteOrderMark.size()) {
        encoding_ = Encoding::Utf8;
        return true;
    }
    // All of the block is held: the mark may still come whole.
    std::memcpy(held_.data(), seen.data(), seen.size());
    heldSize_ = seen.size();
    return false;
}

std::size_t TextConverter::ConvertHeld(std::span<const char> block, std::span<char> out, std::size_t& written,
                                       Pass pass) {
    if (heldSize_ == 0) return 0;
    const std::span<const char> held = std::span(held_).first(heldSize_);
    if (encoding_ == Encoding::Cp1251) {
        // The start of a mark that did not come: text like any other.
        written += ConvertWhole(held, out, pass);
        heldSize_ = 0;
        return 0;
    }
    // The held bytes start one sequence, which the next three bytes of the
    // block end, well formed or not, as no sequence is longer than four.
    std::array<char, 2 * kMostHeld> joined{};
    const std::size_t fromBlock = std::min(block.size(), kMostHeld);
    std::memcpy(joined.data(), held.data(), held.size());
    std::memcpy(joined.data() + held.size(), block.data(), fromBlock);
    const std::span<const char> text = std::span(joined).first(held.size() + fromBlock);
    if (fromBlock == block.size()) {
        // All of a short block is here; what is still open waits again.
        const std::size_t open = OpenSequenceAtEnd(text);
        written += ConvertWhole(text.first(text.size() - open), out, pass);
        std::memcpy(held_.data(), text.data() + text.size() - open, open);
        heldSize_ = open;
        return block.size();
    }
    // A sequence holds no CR or LF, so no line end is crossed here.
    std::size_t at = 0;
    while (at < held.size()) {
        const SequenceStep step = ConvertSequence(text.subspan(at), out.data() + written, mode_);
        at += step.read;
        written += step.written;
    }
    heldSize_ = 0;
    afterCr_ = false;
    return at - held.size();
}

bool TextConverter::OnlyTheMark() const {
    static_assert(std::tuple_size_v<decltype(start_)> == kByteOrderMark.size());
    return size_ == kByteOrderMark.size() && std::string_view(start_.data(), start_.size()) == kByteOrderMark;
}

std::size_t TextConverter::ConvertWhole(std::span<const char> text, std::span<char> out, Pass pass) {
    if (text.empty()) return 0;
    if (pass == Pass::Skip) {
        afterCr_ = text.back() == '\r';
        return 0;
    }
    const BlockResult converted = encoding_ == Encoding::Utf8 ? ConvertUtf8Block(text, out, mode_, afterCr_)
                                                              : ConvertBlock(text, out, mode_, afterCr_);
    afterCr_ = text.back() == '\r';
    lines_ += static_cast<std::int64_t>(converted.lineFeeds);
    return converted.written;
}
