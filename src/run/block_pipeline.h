#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "convert/text_converter.h"
#include "run/pipeline_ends.h"
#include "run/pipeline_stages.h"

// Reads the input block by block, converts each block, and writes the text
// in whole pages, the part of a page left over going out with the next
// block, so that every write but the last starts and ends on a page. Under
// -verbose it shows what has been written, block by block.
//
// Asked to overlap, it runs three stages side by side, each in a thread of
// its own: reading and converting; writing and (under -verbose) making the
// echo of what was written; and showing the echo (see PipelineStages).
// Three blocks are in flight, six under -verbose, where a block passes one
// stage more; a block is free again once its text is written and its echo
// shown, and the echo of a block is shown only after its text has been
// written. What a stage makes for the next, it streams past its cache
// where streaming stores are built in (see StreamCopy). All its memory is
// taken when it is made.
class BlockPipeline {
public:
    // Empty when the memory cannot be had.
    static std::optional<BlockPipeline> Allocate(std::size_t blockSize, bool verbose);

    // Converts with `converter`, new for this text.
    PipelineResult Run(ByteSource& source, ByteSink& sink, EchoDisplay& display, const TextConverter& converter,
                       bool overlap);

private:
    static constexpr std::size_t kBlocksInFlight = 3;
    static constexpr std::size_t kVerboseBlocksInFlight = 6;
    static_assert(kVerboseBlocksInFlight <= BlockRing::kMostBlocks);

    BlockPipeline(PipelineMemory memory, bool verbose) : memory_(std::move(memory)), verbose_(verbose) {}

    PipelineMemory memory_;
    bool verbose_ = false;
};
