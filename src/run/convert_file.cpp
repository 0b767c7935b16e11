#include "run/convert_file.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "convert/text_converter.h"
#include "platform/file_io.h"
#include "run/verbose_echo.h"

namespace {

// Large enough that system calls cost little next to the conversion,
// small enough to stay in cache.
constexpr std::size_t kBlockSize = std::size_t{256} * 1024;

CaseMode ModeOf(const Settings& settings) { return settings.caseMode == 0 ? CaseMode::Lower : CaseMode::Upper; }

ConversionResult Failed(ErrorCode code) { return {.code = code}; }

}  // namespace

ConversionResult ConvertFile(const Settings& settings, Console& console) {
    UniqueFd input = OpenForReading(settings.inputName);
    if (!input) return Failed(ERR_FILE_NOT_FOUND);
    UniqueFd output = OpenForWriting(settings.outputName);
    if (!output) return Failed(ERR_FILE_NOT_FOUND);

    // The output was opened without emptying it, so a second name for the
    // input is caught here, before anything is lost.
    const std::optional<bool> same = SameFile(input, output);
    if (!same) return Failed(ERR_READ_FAILED);
    if (*same) return Failed(ERR_SAME_FILE);
    if (!EmptyFile(output)) return Failed(ERR_WRITE_FAILED);

    const bool verbose = IsOn(settings.verbose);
    TextConverter converter(ModeOf(settings));
    VerboseEcho echo;
    std::vector<char> block(kBlockSize);
    std::vector<char> converted(TextConverter::OutputCapacity(kBlockSize));
    std::vector<char> echoed(verbose ? converted.size() : 0);
    ConversionResult result;

    for (bool atEnd = false; !atEnd;) {
        const std::optional<std::size_t> got = ReadSome(input, block);
        if (!got) return Failed(ERR_READ_FAILED);
        atEnd = *got == 0;
        const std::size_t size = atEnd ? converter.Finish(converted)
                                       : converter.Convert(std::span(block).first(*got), converted);

        const std::span<const char> text = std::span(converted).first(size);
        if (!WriteAll(output, text)) return Failed(ERR_WRITE_FAILED);
        result.outputSize += static_cast<std::int64_t>(size);
        if (verbose) {
            const std::size_t shown = echo.Echo(text, echoed);
            console.WriteText({echoed.data(), shown});
        }
    }

    if (!input.Close()) return Failed(ERR_READ_FAILED);
    if (!output.Close()) return Failed(ERR_WRITE_FAILED);
    result.processedLines = converter.lines();
    return result;
}
