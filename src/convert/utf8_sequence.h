#pragma once

#include <cstddef>
#include <span>

#include "convert/case_table.h"

// One step over UTF-8 text, a sequence at a time.
struct SequenceStep {
    std::size_t read;     // bytes taken from the input: at least one
    std::size_t written;  // bytes put into the output: at most four
};

// Converts what `in` (not empty) starts with: a well-formed sequence, as its
// code point's simple case mapping (see SimpleCaseMapping) in UTF-8; or else
// the longest start of one that is well formed so far (at least one byte,
// as the Unicode standard recommends for ill-formed text), copied as it is.
// `out` must have room for four bytes.
SequenceStep ConvertSequence(std::span<const char> in, char* out, CaseMode mode);

// How many bytes at the end of `text` (0 to 3) start a sequence that the
// bytes after it could still make well formed.
std::size_t OpenSequenceAtEnd(std::span<const char> text);
