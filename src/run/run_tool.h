#pragma once

// The whole run of the tool on its command line (argv[1..argc-1], in the
// platform's encoding of file names); returns the exit status.
int RunTool(int argc, const char* const* argv);
