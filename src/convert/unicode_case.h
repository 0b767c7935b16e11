#pragma once

#include "convert/case_table.h"

// Unicode's simple case mapping (UnicodeData.txt, fields 12 and 13) of
// `codePoint` to the case `mode` asks for; the code point itself where it
// has none. Special casing is never applied: every code point maps to one.
char32_t SimpleCaseMapping(char32_t codePoint, CaseMode mode);
