#include "run/run_tool.h"

// The arguments are taken as the bytes they are: file names included.
int main(int argc, char* argv[]) { return RunTool(argc, argv); }
