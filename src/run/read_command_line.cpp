/*
 * Refuses a wrong argument count before parsing, which leaves `settings` untouched.
 */
#include "run/read_command_line.h"

#include "cmdline/parse_arguments.h"

ErrorCode ReadCommandLine(int argc, const NameChar* const* argv, Settings& settings) {
    constexpr int kMostArguments = 5;  // input, output and three switches
    const int arguments = argc - 1;
    if (arguments < 1) return ERR_USAGE;
    if (arguments == 1) return ERR_TOO_FEW_ARGS;
    if (arguments > kMostArguments) return ERR_ARG_COUNT;

    ErrorCode code = ERR_NONE;
    settings = ParseArguments(argc, argv, code);
    // Replaces any code the parser gave; `settings` stays filled in even then.
    if (settings.caseMode == UNSET) code = ERR_MISSING_REQUIRED;
    return code;
}
