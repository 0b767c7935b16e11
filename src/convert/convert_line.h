#pragma once

#include <span>

#include "convert/case_table.h"

// Maps every letter of code page 1251 text to the case `mode` asks for and
// copies every other byte. Each byte is mapped on its own, so any piece of a
// line (or several lines: CR and LF map to themselves) can be converted.
// `converted` must hold at least line.size() bytes; the two may be the same.
void ConvertLine(std::span<const char> line, std::span<char> converted, CaseMode mode);
