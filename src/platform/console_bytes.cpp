// What the consoles of both platforms share: bytes for a file or a pipe
// (or, on POSIX systems, a terminal that takes them as they are) gathered
// in the buffer, code page 1251 made UTF-8, and UTF-8 that comes in pieces
// joined again for a console that converts it.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "convert/utf8_sequence.h"
#include "platform/console.h"
#include "platform/file_io.h"

namespace {

// The characters of code page 1251's bytes 0x80 to 0xFF. 0x98 is no
// character: it stands for what cannot be shown, '?'.
constexpr char16_t kCp1251Upper[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    u'?',   0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    // 0xC0 to 0xFF: А to я, in the order of Unicode's Cyrillic block.
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443,
    0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Code page 1251's byte in UTF-8 at `to`; the bytes written (1 to 3).
std::size_t EncodeCp1251Byte(unsigned char byte, char* to) {
    const char16_t code = byte < 0x80 ? byte : kCp1251Upper[byte - 0x80];
    if (code < 0x80) {
        to[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        to[0] = static_cast<char>(0xC0 | (code >> 6));
        to[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    to[0] = static_cast<char>(0xE0 | (code >> 12));
    to[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    to[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
}

}  // namespace

void Console::AppendBytes(std::string_view bytes) {
    if (failed_) return;
    const std::span<char> room = buffer_.bytes();
    if (buffered_ + bytes.size() > room.size()) {
        Flush();
        // What failed to go out is lost: nothing after it may follow.
        if (failed_) return;
    }
    if (bytes.size() >= room.size()) {
        failed_ = !WriteAll(out_, bytes);
    } else {
        std::memcpy(room.data() + buffered_, bytes.data(), bytes.size());
        buffered_ += bytes.size();
    }
}

void Console::AppendCp1251AsUtf8(std::string_view text) {
    constexpr std::size_t kBytesAtOnce = 1024;
    std::array<char, 3 * kBytesAtOnce> utf8;
    while (!text.empty()) {
        const std::size_t piece = std::min(text.size(), kBytesAtOnce);
        std::size_t made = 0;
        for (const char byte : text.substr(0, piece)) {
            made += EncodeCp1251Byte(static_cast<unsigned char>(byte), utf8.data() + made);
        }
        AppendBytes({utf8.data(), made});
        text.remove_prefix(piece);
    }
}

void Console::ShowUtf8InPieces(std::string_view text) {
    // What was held back takes bytes from this piece until it is no longer
    // open: a whole sequence then, or bytes that no byte after can complete.
    while (heldBackSize_ > 0 && !text.empty()) {
        heldBack_[heldBackSize_++] = text.front();
        text.remove_prefix(1);
        const std::string_view held(heldBack_.data(), heldBackSize_);
        const std::size_t open = OpenSequenceAtEnd(held);
        if (open == held.size()) continue;
        ShowUtf8(held.substr(0, held.size() - open));
        std::memmove(heldBack_.data(), held.data() + held.size() - open, open);
        heldBackSize_ = open;
    }
    if (heldBackSize_ > 0) return;
    const std::size_t open = OpenSequenceAtEnd(text);
    ShowUtf8(text.substr(0, text.size() - open));
    if (open > 0) std::memcpy(heldBack_.data(), text.data() + text.size() - open, open);
    heldBackSize_ = open;
}

void Console::ShowHeldBack() {
    if (heldBackSize_ == 0) return;
    ShowUtf8({heldBack_.data(), heldBackSize_});
    heldBackSize_ = 0;
}
