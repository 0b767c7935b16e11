#include "run/convert_file.h"

#include <cstddef>
#include <optional>
#include <span>

#include "convert/text_converter.h"
#include "platform/buffer.h"
#include "platform/file_io.h"
#include "platform/output_file.h"
#include "run/verbose_echo.h"

namespace {

// Large enough that system calls cost little next to the conversion,
// small enough to stay in cache.
constexpr std::size_t kBlockSize = std::size_t{256} * 1024;

CaseMode ModeOf(const Settings& settings) { return settings.caseMode == 0 ? CaseMode::Lower : CaseMode::Upper; }

ConversionResult Failed(ErrorCode code) { return {.code = code}; }

ErrorCode CodeOf(OutputFile::Opening opening) {
    switch (opening) {
        case OutputFile::Opening::Ready: return ERR_NONE;
        case OutputFile::Opening::IsTheInput: return ERR_SAME_FILE;
        case OutputFile::Opening::CannotOpen: return ERR_FILE_NOT_FOUND;
        case OutputFile::Opening::CannotEmpty: return ERR_WRITE_FAILED;
    }
    return ERR_FILE_NOT_FOUND;
}

}  // namespace

ConversionResult ConvertFile(const Settings& settings, Console& console) {
    // All the memory the run needs comes first: without it, no file is touched.
    const bool verbose = IsOn(settings.verbose);
    const std::size_t convertedSize = TextConverter::OutputCapacity(kBlockSize);
    const std::optional<Buffer> block = Buffer::Allocate(kBlockSize);
    const std::optional<Buffer> converted = Buffer::Allocate(convertedSize);
    const std::optional<Buffer> echoed = Buffer::Allocate(verbose ? convertedSize : 0);
    if (!block || !converted || !echoed) return Failed(ERR_OUT_OF_MEMORY);

    UniqueFd input = OpenForReading(settings.inputName);
    if (!input) return Failed(ERR_FILE_NOT_FOUND);
    const std::optional<struct stat> inputStatus = StatusOf(input.get());
    if (!inputStatus) return Failed(ERR_READ_FAILED);
    // The echo must not feed the file it reads, nor the message go into it.
    const std::optional<bool> echoIntoInput = console.WritesInto(*inputStatus);
    if (!echoIntoInput || *echoIntoInput) console.Silence();
    if (echoIntoInput == true) return Failed(ERR_SAME_FILE);

    OutputFile output;
    if (const ErrorCode code = CodeOf(output.Open(settings.outputName, *inputStatus)); code != ERR_NONE) {
        return Failed(code);
    }

    TextConverter converter(ModeOf(settings));
    VerboseEcho echo;
    ConversionResult result;
    for (bool atEnd = false; !atEnd;) {
        const std::optional<std::size_t> got = ReadSome(input, block->bytes());
        if (!got) return Failed(ERR_READ_FAILED);
        atEnd = *got == 0;
        const std::size_t size = atEnd ? converter.Finish(converted->bytes())
                                       : converter.Convert(block->bytes().first(*got), converted->bytes());

        const std::span<const char> text = converted->bytes().first(size);
        if (!WriteAll(output.file(), text)) return Failed(ERR_WRITE_FAILED);
        result.outputSize += static_cast<std::int64_t>(size);
        if (verbose) {
            const std::size_t shown = echo.Echo(text, echoed->bytes());
            console.WriteText({echoed->bytes().data(), shown});
        }
    }

    if (!input.Close()) return Failed(ERR_READ_FAILED);
    if (!output.Commit()) return Failed(ERR_WRITE_FAILED);
    result.processedLines = converter.lines();
    return result;
}
