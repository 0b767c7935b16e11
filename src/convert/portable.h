#pragma once

#include <cstddef>
#include <span>

#include "convert/convert_block.h"

// The kernel set that takes text a line at a time and runs anywhere; the
// vector kernels also finish with it what is shorter than their step.
namespace portable {

// ConvertBlock's contract, 8 bytes at a time in a 64-bit word (see words.h).
BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);

// ConvertUtf8Block's contract: memchr finds the LF; ASCII goes eight bytes
// a step, two-byte sequences through a table, the rest through
// ConvertSequence.
BlockResult ConvertUtf8Block(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);

// EchoLines' contract: memchr finds the LF, memcpy copies the line.
std::size_t EchoLines(std::span<const char> text, std::span<char> echo, bool& lineHasText);

inline bool RunsHere() { return true; }

}  // namespace portable
