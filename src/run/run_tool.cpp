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

namespace {

using Clock = std::chrono::steady_clock;

// The run itself, from the command line to the summary, timed from `start`;
// its error code.
ErrorCode Run(int argc, const NameChar* const* argv, bool secured, Clock::time_point start, Console& console) {
    // Without /dev/null to stand in for a missing stream, a file opened
    // later could take its place: nothing is opened then.
    if (!secured) return ERR_FILE_NOT_FOUND;
    Settings settings;
    const ErrorCode code = ReadCommandLine(argc, argv, settings);
    // Chosen on the command line, UTF-8 is what the tool says from then on.
    if (IsOn(settings.utf8)) console.UseUtf8();
    if (code != ERR_NONE) return code;
    const ConversionResult result = ConvertFile(settings, console);
    if (result.code != ERR_NONE) return result.code;
    const auto elapsed = Clock::now() - start;
    PrintSummary(settings, result, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed), console);
    return ERR_NONE;
}

}  // namespace

int RunTool(int argc, const NameChar* const* argv) {
    const Clock::time_point start = Clock::now();
    StandardStreams streams = SecureStandardStreams();
    SetUpProcess();
    Console console{std::move(streams.output)};
    if (streams.outputWasClosed) console.Silence();

    ErrorCode code = ERR_NONE;
    try {
        code = Run(argc, argv, streams.secured, start, console);
    } catch (...) {
        // Memory the C++ library could not have, or anything else thrown on
        // the way: the run has unwound, its new file removed, and ends with
        // a code of the tool's own.
        code = ERR_OUT_OF_MEMORY;
    }
    if (code != ERR_NONE) ReportError(code, console);

    // What was lost on the way to standard output is a failed write too.
    if (!console.Close() && code == ERR_NONE) code = ERR_WRITE_FAILED;
    return code;
}
