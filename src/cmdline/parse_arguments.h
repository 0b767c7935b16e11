#pragma once

#include "cmdline/settings.h"
#include "platform/file_name.h"

// Reads the input name, the output name and the switches from argv[1..argc-1].
// Never stops early: every problem found sets `code`, the last one found wins,
// and `code` is left alone when there is none. The arguments are in the
// system's characters for names; switches and the ".txt" and "out_" that
// names are checked for and made with are ASCII, compared unit by unit.
Settings ParseArguments(int argc, const NameChar* const* argv, ErrorCode& code);
