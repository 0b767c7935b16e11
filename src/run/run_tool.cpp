#include "run/run_tool.h"

#include <chrono>
#include <utility>

#include "cmdline/report_error.h"
#include "platform/console.h"
#include "platform/process_setup.h"
#include "platform/standard_streams.h"
#include "run/convert_file.h"
#include "run/read_command_line.h"
#include "run/summary.h"

int RunTool(int argc, const char* const* argv) {
    const auto start = std::chrono::steady_clock::now();
    StandardStreams streams = SecureStandardStreams();
    SetUpProcess();
    Console console{std::move(streams.output)};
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
