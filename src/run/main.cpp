#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>

#include "cmdline/report_error.h"
#include "platform/console.h"
#include "run/convert_file.h"
#include "run/read_command_line.h"
#include "run/summary.h"

int main(int argc, char* argv[]) {
    const auto start = std::chrono::steady_clock::now();
    // Only the terminal's character set is taken from the user's locale; the
    // case table and the number format do not depend on it.
    std::setlocale(LC_CTYPE, "");
    // A reader that goes away must not stop the conversion halfway: writes to
    // it fail instead, and the run reports that at its end.
    std::signal(SIGPIPE, SIG_IGN);
    Console console{UniqueFd(STDOUT_FILENO)};

    Settings settings;
    ErrorCode code = ReadCommandLine(argc, argv, settings);
    ConversionResult result;
    if (code == ERR_NONE) {
        result = ConvertFile(settings, console);
        code = result.code;
    }

    if (code == ERR_NONE) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        PrintSummary(settings, result, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed), console);
    } else {
        ReportError(code, console);
    }

    // What was lost on the way to standard output is a failed write too.
    if (!console.Close() && code == ERR_NONE) code = ERR_WRITE_FAILED;
    return code;
}
