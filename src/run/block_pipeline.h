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
// Asked to overlap, it runs its stages side by side, in as many threads as
// the process has processors for: reading and converting (and making the
// echo), in up to three threads that take turns to read and convert side
// by side, as what a block starts from depends on the input alone;
// writing; and (under -verbose) showing the echo of what was written (see
// PipelineStages). Three more blocks than the reading threads are in
// flight, and six under -verbose, where a block passes one stage
// more; a block is free again once its text is written and its echo
// shown, and the echo of a block is shown only after its text has been
// written. The text the reading threads make for the writing one, they
// stream past their caches where streaming stores are built in (see
// StreamCopy). All its memory is taken when it is made.
class BlockPipeline {
public:
    // How the stages share out threads; the writing stage has the thread
    // that runs the pipeline, and does the work of a stage without one.
    enum class Threads {
        One,            // every stage in turn in the writing thread
        ReadingBeside,  // the reading in a thread of its own
        ReadersBeside,  // the reading in several threads, as many as the memory is for
        ShowingBeside,  // the showing in a thread of its own (the writing thread reads)
        EachStage,      // the reading and the showing each in a thread of its own
    };
    // A thread for each busy stage (-verbose adds the showing), but no more
    // than the `processors` the run may use (0: not known): two stages that
    // take turns on a processor wake each other late, and a waiting one
    // that spins keeps the other from running. Only `utf8` text, known to
    // be so from the start, is read in several threads: code page 1251
    // text converts faster than one thread reads and writes it, and more
    // threads only add to the traffic through memory. Under -verbose the
    // echo is made in the blocks' order, beside the conversion, in one thread.
    static Threads ThreadsFor(bool verbose, bool utf8, std::size_t processors);

    // Empty when the memory cannot be had. The memory is for the threads
    // that ThreadsFor gives, and the overlapping run uses them.
    static std::optional<BlockPipeline> Allocate(std::size_t blockSize, bool verbose, bool utf8,
                                                 std::size_t processors);

    // Converts with `converter`, new for this text. With `overlap`, the
    // stages are spread over the processors it was made for (see
    // ThreadsFor); without, one thread does all.
    PipelineResult Run(ByteSource& source, ByteSink& sink, EchoDisplay& display, const TextConverter& converter,
                       bool overlap);
    PipelineResult Run(ByteSource& source, ByteSink& sink, EchoDisplay& display, const TextConverter& converter,
                       Threads threads);

private:
    static constexpr std::size_t kVerboseBlocksInFlight = 6;
    static_assert(kVerboseBlocksInFlight <= BlockRing::kMostBlocks);
    static_assert(kMostReaders + 3 <= BlockRing::kMostBlocks);

    BlockPipeline(PipelineMemory memory, bool verbose, Threads threads, std::size_t readers)
        : memory_(std::move(memory)), verbose_(verbose), threads_(threads), readers_(readers) {}

    PipelineMemory memory_;
    bool verbose_ = false;
    Threads threads_ = Threads::One;  // for the processors it was made for
    std::size_t readers_ = 1;         // the reading threads of ReadersBeside
};
