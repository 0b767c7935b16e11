#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "cmdline/settings.h"
#include "convert/convert_line.h"
#include "platform/buffer.h"
#include "platform/console.h"
#include "platform/file_handle.h"
#include "platform/output_file.h"

// What a pipeline made of its input.
struct PipelineResult {
    ErrorCode code = ERR_NONE;
    std::int64_t lines = 0;
    std::int64_t written = 0;  // bytes written to the output
};

// Reads the input block by block, converts each block, and writes the text
// in whole pages, the part of a page left over going out with the next
// block, so that every write but the last starts and ends on a page. Under
// -verbose it shows what has been written, block by block.
//
// Asked to overlap, it runs three stages side by side, each in a thread of
// its own: reading and converting; writing and (under -verbose) making the
// echo of what was written; and showing the echo. Three blocks are in
// flight, six under -verbose, where a block passes one stage more; a block
// is free again once its text is written and its echo shown, and the echo
// of a block is shown only after its text has been written. What a stage
// makes for the next, it streams past its cache where streaming stores are
// built in (see StreamCopy). All its memory is taken when it is made.
class BlockPipeline {
public:
    // Empty when the memory cannot be had.
    static std::optional<BlockPipeline> Allocate(std::size_t blockSize, bool verbose);

    PipelineResult Run(const FileHandle& input, OutputFile& output, CaseMode mode, Console& console, bool overlap);

    // What is made for another thread is made in pieces of this much text,
    // small enough that a piece stays in the cache until it is streamed out.
    static constexpr std::size_t kStreamPiece = 32 * 1024;

private:
    struct Block {
        Buffer output;
        std::size_t size = 0;     // converted bytes in `output`, those carried over first
        std::size_t toWrite = 0;  // of them, what goes out now: whole pages, or all at the end
        Buffer echoed;            // the -verbose echo of what went out; empty without -verbose
        std::size_t echoedSize = 0;
        bool last = false;
        bool readFailed = false;
        bool written = false;  // what goes out now went out, so its echo may show
        bool endsRun = false;  // the writing stopped with this block, early or not
    };
    static constexpr std::size_t kBlocksInFlight = 3;
    static constexpr std::size_t kVerboseBlocksInFlight = 6;

    BlockPipeline() = default;
    std::size_t BlocksInFlight() const { return verbose_ ? kVerboseBlocksInFlight : kBlocksInFlight; }

    Buffer input_;           // only the reading side uses it, one block at a time
    Buffer convertedPiece_;  // the reading side's, for a converted piece of text; empty without streaming stores
    Buffer echoedPiece_;     // the writing side's, for a piece of the echo; empty without -verbose or streaming stores
    std::array<Block, kVerboseBlocksInFlight> blocks_;  // the first BlocksInFlight() of them
    bool verbose_ = false;
};
