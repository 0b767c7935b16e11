#include <string>
#include <vector>

#include "platform/windows/text_encoding.h"
#include "run/run_tool.h"

// The arguments come as UTF-16, so that any file name a script passes
// arrives whole, whatever the console's code page; the run takes them as
// UTF-8. One that UTF-8 cannot hold (a lone surrogate) is taken as empty,
// which is no name and no switch: the command line is refused.
int wmain(int argc, wchar_t* argv[]) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromUtf16(argv[i]).value_or(std::string()));
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
    return RunTool(argc, pointers.data());
}
