#pragma once

#include "cmdline/settings.h"
#include "platform/file_name.h"

// Decides from the argument count whether there is a command line to parse,
// parses it into `settings`, and checks that a case mode was chosen.
ErrorCode ReadCommandLine(int argc, const NameChar* const* argv, Settings& settings);
