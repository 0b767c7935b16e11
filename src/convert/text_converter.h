#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/convert_line.h"

// Converts a file's text block by block, with no limit on the line length: the
// letters as ConvertLine maps them, and every line end (LF, or CR LF) written
// as CR LF. A CR not followed by LF is data. A last line without a line end
// gets one. A block may end between the CR and the LF of a line end, in the
// input and so in the output.
class TextConverter {
public:
    explicit TextConverter(CaseMode mode) : mode_(mode) {}

    // Room that Finish needs: a line end.
    static constexpr std::size_t kFinishCapacity = 2;
    // Room that Convert needs for a block of `blockSize` bytes (a LF becomes
    // two bytes), and at least what Finish needs, so one buffer serves both.
    static constexpr std::size_t OutputCapacity(std::size_t blockSize) {
        return std::max(2 * blockSize, kFinishCapacity);
    }

    // Converts the next block of the input into `out`; returns the bytes written.
    std::size_t Convert(std::span<const char> block, std::span<char> out);
    // Ends the text after its last block: a line end for a last line that
    // has none, at most kFinishCapacity bytes. Returns the bytes written into `out`.
    std::size_t Finish(std::span<char> out);

    // Lines seen so far; a last line without a line end counts once finished.
    std::int64_t lines() const { return lines_; }

private:
    CaseMode mode_;
    bool afterCr_ = false;   // the last block ended in CR: an LF that opens the next needs none
    bool lineOpen_ = false;  // bytes of a line whose end has not come yet have been seen
    std::int64_t lines_ = 0;
};
