#pragma once

#include "cmdline/settings.h"

// Decides from the argument count whether there is a command line to parse,
// parses it into `settings`, and checks that a case mode was chosen.
ErrorCode ReadCommandLine(int argc, const char* const* argv, Settings& settings);
