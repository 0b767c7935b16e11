#include <string>
#include <vector>

#include "cmdline/settings.h"
#include "platform/windows/text_encoding.h"
#include "run/run_tool.h"

// The arguments come as UTF-16, so that any file name a script passes
// arrives whole, whatever the console's code page; the run takes them as
// UTF-8. One that UTF-8 cannot hold (a lone surrogate) is taken as empty,
// which is no name and no switch: the command line is refused.
int wmain(int argc, wchar_t* argv[]) {
    std::vector<std::string> arguments;
    std::vector<const char*> pointers;
    try {
        for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromUtf16(argv[i]).value_or(std::string()));
        for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
        pointers.push_back(nullptr);
    } catch (...) {
        // No memory for the arguments: nothing has been opened, and there
        // is no console to report it on yet.
        return ERR_OUT_OF_MEMORY;
    }
    return RunTool(argc, pointers.data());
}
