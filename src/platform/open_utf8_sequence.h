#pragma once

#include <cstddef>
#include <string_view>

// How many bytes at the end of `text` (0 to 3) start a UTF-8 sequence that
// the bytes after them could still make well formed: what a converting
// console holds back when text comes in pieces cut anywhere.
std::size_t OpenUtf8SequenceAtEnd(std::string_view text);
