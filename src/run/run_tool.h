#pragma once

#include "platform/file_name.h"

// The whole run of the tool on its command line (argv[1..argc-1], in the
// system's characters for file names); returns the exit status.
int RunTool(int argc, const NameChar* const* argv);
