#include "run/run_tool.h"

// The arguments are taken as the UTF-16 they come in, whatever the
// console's code page, and reach the system calls so: a file name as
// typed, one with a lone surrogate (which no other encoding holds) too.
int wmain(int argc, wchar_t* argv[]) { return RunTool(argc, argv); }
