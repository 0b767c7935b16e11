#include "convert/text_converter.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::size_t Append(std::span<char> out, std::size_t at, std::string_view bytes) {
    std::memcpy(out.data() + at, bytes.data(), bytes.size());
    return at + bytes.size();
}

}  // namespace

std::size_t TextConverter::Convert(std::span<const char> block, std::span<char> out) {
    std::size_t written = 0;
    std::string_view rest(block.data(), block.size());

    if (heldCr_ && !rest.empty()) {
        heldCr_ = false;
        if (rest.front() == '\n') {
            written = EndLine(out, written);
            rest.remove_prefix(1);
        } else {
            written = Append(out, written, "\r");
        }
    }

    while (!rest.empty()) {
        const std::size_t lineFeed = rest.find('\n');
        const bool lineEnds = lineFeed != std::string_view::npos;
        std::string_view text = rest.substr(0, lineFeed);
        rest.remove_prefix(lineEnds ? lineFeed + 1 : rest.size());

        // A CR just before the LF belongs to the line end. At the end of the
        // block the LF may still come, so the CR waits for the next block.
        const bool endsInCr = text.ends_with('\r');
        if (endsInCr) text.remove_suffix(1);
        ConvertLine(text, out.subspan(written), mode_);
        written += text.size();

        if (lineEnds) {
            written = EndLine(out, written);
        } else {
            heldCr_ = endsInCr;
            lineOpen_ = true;
        }
    }
    return written;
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
