#pragma once

#include <cstddef>
#include <span>

#include "convert/convert_line.h"

// What ConvertBlock made of one block.
struct BlockResult {
    std::size_t written;    // bytes put into `out`
    std::size_t lineFeeds;  // LF bytes in the block: the lines it ended
};

// Converts a block of text in one pass: every letter as ConvertLine maps it,
// and a CR put before each LF that has none, so that every line end comes out
// as CR LF. `afterCr` tells whether the byte just before the block was a CR.
// `out` must hold 2 * in.size() bytes (the block may be all LFs). Runs the
// kernel set that ChosenKernelSet names.
BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);

// ConvertBlock's contract for UTF-8 text: every well-formed sequence as its
// code point's simple case mapping (see ConvertSequence), every other byte
// kept as it is, a CR put before each LF that has none. A sequence cut by
// the end of the block is taken as cut short and copied: a caller that has
// more text holds such a tail back for the next block (see
// OpenSequenceAtEnd). `out` must hold 2 * in.size() bytes: no mapping grows
// a sequence by more than half of it.
BlockResult ConvertUtf8Block(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);
