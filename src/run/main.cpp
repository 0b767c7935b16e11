#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>

#include "cmdline/report_error.h"
#include "platform/console.h"
#include "platform/standard_streams.h"
#include "run/convert_file.h"
#include "run/read_command_line.h"
#include "run/summary.h"

int main(int argc, char* argv[]) {
    const auto start = std::chrono::steady_clock::now();
    const StandardStreams streams = SecureStandardStreams();
    // Only the terminal's character set is taken from the user's locale; the
    // case table and the number format do not depend on it.
    std::setlocale(LC_CTYPE, "");
    // A reader that goes away must not stop the conversion halfway: writes to
    // it fail instead, and the run reports that at its end.
    std::signal(SIGPIPE, SIG_IGN);
    // A limit on the file size then fails the write instead of killing the
    // run, which can then leave the old output as it was.
    std::signal(SIGXFSZ, SIG_IGN);
    Console console{UniqueFd(STDOUT_FILENO)};
    if (streams.outputWasClosed) console.Silence();

    Settings settings;
    // Without /dev/null to stand in for a missing stream, a file opened
    // later could take its place: nothing is opened then.
    ErrorCode code = streams.secured ? ReadCommandLine(argc, argv, settings) : ERR_FILE_NOT_FOUND;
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
