#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "byte_by_byte_reference.h"
#include "convert/unicode_case.h"

// What the UTF-8 kernels must make of text, said a sequence at a time in
// plain steps: it shares nothing with them but the case table. Each row of
// the Unicode standard's table of well-formed byte sequences is tried in
// turn; a sequence that one row takes whole is decoded, mapped and encoded
// again, and otherwise the longest start that some row takes (at least one
// byte) is copied as it is.
namespace utf8_reference {

struct ByteRange {
    unsigned char low;
    unsigned char high;
};

struct WellFormedRow {
    std::size_t length;
    ByteRange bytes[4];
};

inline constexpr ByteRange kTail{0x80, 0xBF};
inline constexpr WellFormedRow kWellFormed[] = {
    {1, {{0x00, 0x7F}}},
    {2, {{0xC2, 0xDF}, kTail}},
    {3, {{0xE0, 0xE0}, {0xA0, 0xBF}, kTail}},
    {3, {{0xE1, 0xEC}, kTail, kTail}},
    {3, {{0xED, 0xED}, {0x80, 0x9F}, kTail}},
    {3, {{0xEE, 0xEF}, kTail, kTail}},
    {4, {{0xF0, 0xF0}, {0x90, 0xBF}, kTail, kTail}},
    {4, {{0xF1, 0xF3}, kTail, kTail, kTail}},
    {4, {{0xF4, 0xF4}, {0x80, 0x8F}, kTail, kTail}},
};

// How many bytes at the start of `in` the row takes.
inline std::size_t Taken(const WellFormedRow& row, std::string_view in) {
    std::size_t taken = 0;
    while (taken < row.length && taken < in.size()) {
        const auto byte = static_cast<unsigned char>(in[taken]);
        if (byte < row.bytes[taken].low || byte > row.bytes[taken].high) break;
        ++taken;
    }
    return taken;
}

inline std::string Encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
        out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
    } else {
        out += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
}

// The bytes `in` (not empty) starts with, as the kernels make them, and how
// many of `in` they are.
inline std::pair<std::string, std::size_t> Sequence(std::string_view in, CaseMode mode) {
    std::size_t longest = 1;
    for (const WellFormedRow& row : kWellFormed) {
        const std::size_t taken = Taken(row, in);
        if (taken == row.length) {
            char32_t c = static_cast<unsigned char>(in[0]) & (0xFF >> (row.length + (row.length > 1)));
            for (std::size_t i = 1; i < row.length; ++i) c = c << 6 | (static_cast<unsigned char>(in[i]) & 0x3F);
            return {Encode(SimpleCaseMapping(c, mode)), row.length};
        }
        longest = std::max(longest, taken);
    }
    return {std::string(in.substr(0, longest)), longest};
}

}  // namespace utf8_reference

// The conversion of UTF-8 text: every sequence as utf8_reference::Sequence
// makes it, and the line ends as ByteByByteReference has them (`afterCr`
// and `whole` as there); a whole text of only the byte-order mark is empty
// and gets no line end.
inline ReferenceText Utf8Reference(std::string_view in, CaseMode mode, bool afterCr, bool whole) {
    ReferenceText out;
    for (std::size_t i = 0; i < in.size();) {
        const bool crBefore = i == 0 ? afterCr : in[i - 1] == '\r';
        if (in[i] == '\n') {
            if (!crBefore) out.text += '\r';
            ++out.lines;
        }
        const auto [bytes, read] = utf8_reference::Sequence(in.substr(i), mode);
        out.text += bytes;
        i += read;
    }
    if (whole && !in.empty() && in.back() != '\n' && in != "\xEF\xBB\xBF") {
        out.text += "\r\n";
        ++out.lines;
    }
    return out;
}
