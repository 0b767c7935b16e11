#include "run/block_pipeline.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <thread>

#include "convert/streaming_copy.h"
#include "convert/text_converter.h"
#include "convert/verbose_echo.h"
#include "platform/buffer.h"
#include "platform/thread_placement.h"

namespace {

// Starts `work` in a thread of its own, if one can be had, and tells
// whether it was. Nothing thrown may leave here: a stage already started
// would wait for good for blocks, and its thread's end with it.
template <class Work>
bool StartThread(std::optional<std::jthread>& thread, const Work& work) {
    try {
        thread.emplace(work);
    } catch (const std::exception&) {
    }
    return thread.has_value();
}

}  // namespace

std::optional<BlockPipeline> BlockPipeline::Allocate(std::size_t blockSize, bool verbose, bool utf8,
                                                     std::size_t processors) {
    const Threads threads = ThreadsFor(verbose, utf8, processors);
    // The writing thread has a processor of its own.
    const std::size_t readers = threads == Threads::ReadersBeside ? std::min(kMostReaders, processors - 1) : 1;
    const std::size_t outputSize = TextConverter::OutputCapacity(blockSize);
    std::array<ReaderMemory, kMostReaders> readerMemory;
    // Pieces are streamed only where there are streaming stores.
    constexpr std::size_t kPiece = PipelineStages::kStreamPiece;
    const std::size_t pieceOutput = kStreamingStores ? TextConverter::OutputCapacity(kPiece) : 0;
    for (ReaderMemory& reader : std::span(readerMemory).first(readers)) {
        std::optional<Buffer> input = Buffer::Allocate(blockSize);
        std::optional<Buffer> piece = Buffer::Allocate(pieceOutput);
        if (!input || !piece) return std::nullopt;
        reader = {std::move(*input), std::move(*piece)};
    }
    std::optional<Buffer> carried = Buffer::Allocate(Block::kCarriedRoom);
    // Three more than the reading threads: one for each to convert, one
    // for the writing thread, and one more, as several finish them out of
    // their order. One reading thread has four: with three of 512 KiB,
    // code page 1251 runs came out slower than with four.
    const std::size_t blocks = verbose ? kVerboseBlocksInFlight : readers + 3;
    const std::size_t echoSize = verbose ? VerboseEcho::Capacity(Block::kCarriedRoom + outputSize) : 0;
    std::optional<BlockRing> ring = BlockRing::Allocate(blocks, outputSize, echoSize);
    if (!carried || !ring) return std::nullopt;
    return BlockPipeline({std::move(readerMemory), std::move(*carried), std::move(*ring)}, verbose, threads, readers);
}

BlockPipeline::Threads BlockPipeline::ThreadsFor(bool verbose, bool utf8, std::size_t processors) {
    if (processors == 1) return Threads::One;
    if (!verbose) return utf8 && processors >= 3 ? Threads::ReadersBeside : Threads::ReadingBeside;
    // On two, the writing thread reads and converts as well, and the
    // showing thread, which writes as much as the writing one, has the
    // other processor.
    return processors == 2 ? Threads::ShowingBeside : Threads::EachStage;
}

PipelineResult BlockPipeline::Run(ByteSource& source, ByteSink& sink, EchoDisplay& display,
                                  const TextConverter& converter, bool overlap) {
    return Run(source, sink, display, converter, overlap ? threads_ : Threads::One);
}

PipelineResult BlockPipeline::Run(ByteSource& source, ByteSink& sink, EchoDisplay& display,
                                  const TextConverter& converter, Threads threads) {
    PipelineStages stages(memory_, source, sink, display, converter, verbose_);
    const std::size_t readersAsked = threads == Threads::ReadersBeside                                     ? readers_
                                     : threads == Threads::ReadingBeside || threads == Threads::EachStage ? 1
                                                                                                           : 0;
    const bool showingAsked = verbose_ && (threads == Threads::ShowingBeside || threads == Threads::EachStage);
    const std::size_t threadCount = 1 + readersAsked + std::size_t{showingAsked};
    // A reading thread of its own has the blocks in their order, and makes
    // what is carried over from one into the next; the writing stage makes
    // it when several read.
    const bool readersCarry = readersAsked == 1;
    // Without a thread for a stage (the system starts no more, or there is
    // no memory for one), the writing stage does its work in turn, and the
    // run is only slower; the reading threads that start read all.
    std::optional<std::jthread> shower;
    std::array<std::optional<std::jthread>, kMostReaders> reading;
    std::size_t readers = 0;
    if (threadCount > 1) {
        const ThreadPlacement placement = ThreadPlacement::OfThisProcess().SharedOutAmong(threadCount);
        placement.KeepCurrentThreadAt(0);
        std::size_t place = 1;
        const auto start = [&placement, &place](std::optional<std::jthread>& thread, const auto& stage) {
            return StartThread(thread, [placement, at = place++, stage] {
                placement.KeepCurrentThreadAt(at);
                stage();
            });
        };
        if (showingAsked) start(shower, [&stages] { stages.ShowAll(); });
        while (readers < readersAsked &&
               start(reading[readers], [&stages, reader = readers, readersCarry] {
                   stages.ReadAll(reader, readersCarry);
               })) {
            ++readers;
        }
    }
    stages.WriteAll(readers > 0, readers == 0 || !readersCarry, shower.has_value());
    for (std::optional<std::jthread>& thread : reading) {
        if (thread) thread->join();
    }
    if (shower) shower->join();
    return stages.Finish(readers);
}
