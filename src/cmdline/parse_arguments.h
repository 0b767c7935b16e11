#pragma once

#include "cmdline/settings.h"

// Reads the input name, the output name and the switches from argv[1..argc-1].
// Never stops early: every problem found sets `code`, the last one found wins,
// and `code` is left alone when there is none.
Settings ParseArguments(int argc, const char* const* argv, ErrorCode& code);
