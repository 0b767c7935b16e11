// Arbitrary command lines, read from the input split at zero bytes, must
// never crash the parser and may only give codes and settings the tool
// knows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/parse_arguments.h"
#include "run/read_command_line.h"

namespace {

void Require(bool holds) {
    if (!holds) std::abort();
}

bool IsSwitchValue(std::int32_t field) { return field == UNSET || field == 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments{"tovrun"};
    for (std::size_t start = 0;;) {
        const std::size_t end = input.find('\0', start);
        arguments.emplace_back(input.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(arguments.size());

    // The parser is only handed command lines with an input name.
    ErrorCode code = ERR_NONE;
    const Settings settings = ParseArguments(argc, argv.data(), code);
    Require(code == ERR_NONE || code == ERR_BAD_PARAMETER || code == ERR_REPEATED || code == ERR_SAME_FILE ||
            code == ERR_INPUT_FORMAT);
    Require(IsSwitchValue(settings.stat) && IsSwitchValue(settings.verbose) && IsSwitchValue(settings.utf8));
    Require(settings.caseMode == UNSET || settings.caseMode == 0 || settings.caseMode == 1);
    Require(settings.inputName.empty() || (settings.inputName == arguments[1] && settings.inputName.ends_with(".txt")));
    // The output is named after the input, or is a text file name given.
    bool outputNamed = settings.outputName == "out_" + settings.inputName;
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        outputNamed = outputNamed || (settings.outputName == arguments[i] && arguments[i].ends_with(".txt"));
    }
    Require(outputNamed);
    if (code == ERR_NONE) Require(!settings.inputName.empty() && settings.outputName != settings.inputName);

    Settings read;
    const ErrorCode readCode = ReadCommandLine(argc, argv.data(), read);
    Require(readCode >= ERR_NONE && readCode <= ERR_USAGE);
    if (readCode == ERR_NONE) Require(read.caseMode != UNSET && !read.inputName.empty());
    return 0;
}
