#include "run/convert_file.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "convert/text_converter.h"
#include "platform/buffer.h"
#include "platform/file_io.h"
#include "platform/output_file.h"
#include "platform/thread_placement.h"
#include "run/block_pipeline.h"
#include "run/platform_ends.h"

namespace {

// Large enough that system calls cost little next to the conversion, and
// small enough that the run stays under 10 MiB with every block in flight,
// each output up to twice its input, and an input for each reading thread:
// six blocks with three reading threads, and six under -verbose, each
// holding its echo too.
constexpr std::size_t kBlockSize = std::size_t{1} << 19;
constexpr std::size_t kVerboseBlockSize = kBlockSize / 2;

CaseMode ModeOf(const Settings& settings) { return settings.caseMode == 0 ? CaseMode::Lower : CaseMode::Upper; }

ConversionResult Failed(ErrorCode code, SystemFailure why) { return {.code = code, .failure = why}; }

// Refused by the check that found standard output to be a file of the run.
ConversionResult StandardOutputIsAFileOfTheRun() { return Failed(ERR_SAME_FILE, {"WritesInto", 0}); }

ErrorCode CodeOf(OutputFile::Opening opening) {
    switch (opening) {
        case OutputFile::Opening::Ready: return ERR_NONE;
        case OutputFile::Opening::IsTheInput: return ERR_SAME_FILE;
        case OutputFile::Opening::CannotOpen: return ERR_FILE_NOT_FOUND;
        case OutputFile::Opening::CannotReplace: return ERR_WRITE_FAILED;
    }
    return ERR_FILE_NOT_FOUND;
}

// A small file needs no more than itself (and a read that finds its end);
// anything else full blocks.
std::size_t BlockSizeFor(const FileStatus& input, bool verbose) {
    const std::size_t full = verbose ? kVerboseBlockSize : kBlockSize;
    if (!input.regular) return full;
    const auto size = static_cast<std::size_t>(input.size);
    return std::min(full, (size / kPageSize + 1) * kPageSize);
}

// Whether standard output is `file`, a file the run reads or writes: then
// neither the echo nor a message may go into it. Standard output that
// cannot be looked at is silenced too, as it might be.
bool StandardOutputIs(const FileStatus& file, Console& console) {
    const std::optional<bool> into = console.WritesInto(file);
    if (into != false) console.Silence();
    return into == true;
}

}  // namespace

ConversionResult ConvertFile(const Settings& settings, Console& console) {
    // Refused before anything is opened: an input that is a pipe would have
    // given its server a client that sends nothing.
    if (!CanNameAFile(settings.inputName) || !CanNameAFile(settings.outputName)) {
        return Failed(ERR_FILE_NOT_FOUND, {"CanNameAFile", 0});
    }
    InputFile opened = OpenForReading(settings.inputName);
    FileHandle& input = opened.file;
    const FileStatus& inputStatus = opened.status;
    if (!input) {
        // Standard output may hold the input so that it cannot be read (by
        // Windows' sharing, or as a file its user may only write): the
        // message must not go into it then either.
        const std::optional<FileStatus> unread = StatusOfName(settings.inputName);
        if (unread && StandardOutputIs(*unread, console)) return StandardOutputIsAFileOfTheRun();
        return Failed(ERR_FILE_NOT_FOUND, *opened.failure);
    }
    if (StandardOutputIs(inputStatus, console)) return StandardOutputIsAFileOfTheRun();

    // All the memory the run needs comes before the output is opened:
    // without it, no file is touched. The input is sized from its handle,
    // as a look by name could take a pipe's only instance.
    const std::size_t blockSize = BlockSizeFor(inputStatus, IsOn(settings.verbose));
    const bool fewBlocks = !inputStatus.regular || static_cast<std::size_t>(inputStatus.size) < 2 * blockSize;
    const std::size_t processors = fewBlocks ? 1 : ThreadPlacement::OfThisProcess().processors();
    std::optional<BlockPipeline> pipeline =
        BlockPipeline::Allocate(blockSize, IsOn(settings.verbose), IsOn(settings.utf8), processors);
    if (!pipeline) return Failed(ERR_OUT_OF_MEMORY, {"BlockPipeline::Allocate", 0});

    OutputFile output;
    const OutputFile::Opened outputOpened = output.Open(settings.outputName, inputStatus);
    // Standard output that is the output would have its text written over
    // by the conversion, or go with the old file that the new one replaces;
    // and an output that cannot be opened would get the message that says so.
    if (output.existing() && StandardOutputIs(*output.existing(), console)) return StandardOutputIsAFileOfTheRun();
    if (const ErrorCode code = CodeOf(outputOpened.opening); code != ERR_NONE) {
        return Failed(code, *outputOpened.failure);
    }
    const Outcome reserved = inputStatus.regular ? output.Reserve(inputStatus.size) : Outcome();
    if (!reserved) return Failed(ERR_WRITE_FAILED, reserved.failure());

    // Reading and converting beside the writing pays off on files of some
    // blocks; a FIFO, a terminal or a device is taken one block at a time.
    const bool overlap = !fewBlocks && output.WritesRegularFile();
    InputFileSource source(input);
    OutputFileSink sink(output);
    ConsoleDisplay display(console);
    const TextConverter converter(ModeOf(settings), IsOn(settings.utf8));
    const PipelineResult converted = pipeline->Run(source, sink, display, converter, overlap);
    // Text found to be UTF-8 by its mark makes what the tool says after it
    // UTF-8 too, a failure's message included.
    if (converted.utf8) console.UseUtf8();
    if (converted.code != ERR_NONE) return Failed(converted.code, *converted.failure);

    if (Outcome closed = input.Close(); !closed) return Failed(ERR_READ_FAILED, closed.failure());
    if (Outcome committed = output.Commit(); !committed) return Failed(ERR_WRITE_FAILED, committed.failure());
    return {.code = ERR_NONE, .processedLines = converted.lines, .outputSize = converted.written};
}
