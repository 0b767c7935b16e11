#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/case_table.h"

// What the converter and the -verbose echo must make of text, said one byte
// at a time so that it shares no code with the kernels. The unit tests, the
// tool's tests and the fuzz target hold every kernel to it.

// The conversion: every byte through the case table, a CR put before each LF
// that does not follow one, any other CR kept as data.
struct ReferenceText {
    std::string text;
    std::int64_t lines = 0;  // the LFs, and the line end added to a whole text
};

// `afterCr` tells whether the byte before `in` was a CR. A `whole` text is a
// file: a last line without a line end gets one, as TextConverter::Finish
// gives it. Otherwise `in` is one block, as ConvertBlock takes it.
inline ReferenceText ByteByByteReference(std::string_view in, CaseMode mode, bool afterCr, bool whole) {
    ReferenceText out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto byte = static_cast<unsigned char>(in[i]);
        const bool crBefore = i == 0 ? afterCr : in[i - 1] == '\r';
        if (byte == '\n') {
            if (!crBefore) out.text += '\r';
            ++out.lines;
        }
        out.text += static_cast<char>(case_table::For(mode)[byte]);
    }
    if (whole && !in.empty() && in.back() != '\n') {
        out.text += "\r\n";
        ++out.lines;
    }
    return out;
}

// What -verbose shows of converted text: a CR LF ends a line, "\n" follows
// each line that is not empty, and every other byte shows as it is.
inline std::string EchoReference(std::string_view converted) {
    std::string echo;
    bool lineHasText = false;
    for (std::size_t i = 0; i < converted.size(); ++i) {
        if (converted.substr(i, 2) == "\r\n") {
            if (lineHasText) echo += '\n';
            lineHasText = false;
            ++i;
        } else {
            echo += converted[i];
            lineHasText = true;
        }
    }
    return echo;
}
