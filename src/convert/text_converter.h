#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/convert_line.h"

// Converts a file's text block by block, with no limit on the line length: the
// letters as ConvertLine maps them, and every line end (LF, or CR LF) written
// as CR LF. A CR not followed by LF is data. A last line without a line end
// gets one. The output never splits a CR LF pair between two blocks.
class TextConverter {
public:
    explicit TextConverter(CaseMode mode) : mode_(mode) {}

    // Room that Finish needs: a held-back CR and a line end.
    static constexpr std::size_t kFinishCapacity = 3;
    // Room that Convert needs for a block of `blockSize` bytes (a LF becomes
    // two bytes, and a CR held back from the block before may come first),
    // and at least what Finish needs, so one buffer serves both.
    static constexpr std::size_t OutputCapacity(std::size_t blockSize) {
        return std::max(2 * blockSize + 1, kFinishCapacity);
    }

    // Converts the next block of the input into `out`; returns the bytes written.
    std::size_t Convert(std::span<const char> block, std::span<char> out);
    // Ends the text after its last block: a held-back CR and a line end, at
    // most kFinishCapacity bytes. Returns the bytes written into `out`.
    std::size_t Finish(std::span<char> out);

    // Lines seen so far; a last line without a line end counts once finished.
    std::int64_t lines() const { return lines_; }

private:
    // Writes a line end at `at` and counts the line it closes.
    std::size_t EndLine(std::span<char> out, std::size_t at);

    CaseMode mode_;
    bool heldCr_ = false;    // the last block ended in CR: whether it is data, the next byte tells
    bool lineOpen_ = false;  // bytes of a line whose end has not come yet have been seen
    std::int64_t lines_ = 0;
};
