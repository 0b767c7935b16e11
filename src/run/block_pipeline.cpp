#include "run/block_pipeline.h"

#include <exception>
#include <optional>
#include <thread>

#include "convert/streaming_copy.h"
#include "convert/text_converter.h"
#include "convert/verbose_echo.h"
#include "platform/buffer.h"
#include "platform/thread_placement.h"

namespace {

// Starts `work` in a thread of its own, if one can be had. Nothing thrown
// may leave here: a stage already started would wait for good for blocks,
// and its thread's end with it.
template <class Work>
void StartThread(std::optional<std::jthread>& thread, const Work& work) {
    try {
        thread.emplace(work);
    } catch (const std::exception&) {
    }
}

}  // namespace

std::optional<BlockPipeline> BlockPipeline::Allocate(std::size_t blockSize, bool verbose) {
    // Less than a page may be carried over into a block's output.
    const std::size_t outputSize = kPageSize + TextConverter::OutputCapacity(blockSize);
    // Pieces are streamed only where there are streaming stores.
    constexpr std::size_t kPiece = PipelineStages::kStreamPiece;
    const std::size_t pieceOutput = kStreamingStores ? TextConverter::OutputCapacity(kPiece) : 0;
    std::optional<Buffer> input = Buffer::Allocate(blockSize);
    std::optional<Buffer> converted = Buffer::Allocate(pieceOutput);
    if (!input || !converted) return std::nullopt;
    std::optional<BlockRing> blocks = BlockRing::Allocate(verbose ? kVerboseBlocksInFlight : kBlocksInFlight,
                                                          outputSize, verbose ? VerboseEcho::Capacity(outputSize) : 0);
    if (!blocks) return std::nullopt;
    return BlockPipeline({std::move(*input), std::move(*converted), std::move(*blocks)}, verbose);
}

BlockPipeline::Threads BlockPipeline::ThreadsFor(bool verbose, std::size_t processors) {
    if (processors == 1) return Threads::One;
    if (!verbose) return Threads::ReadingBeside;
    // On two, the writing thread reads and converts as well, and the
    // showing thread, which writes as much as the writing one, has the
    // other processor.
    return processors == 2 ? Threads::ShowingBeside : Threads::EachStage;
}

PipelineResult BlockPipeline::Run(ByteSource& source, ByteSink& sink, EchoDisplay& display,
                                  const TextConverter& converter, bool overlap) {
    if (!overlap) return Run(source, sink, display, converter, Threads::One);
    return Run(source, sink, display, converter, ThreadsFor(verbose_, ThreadPlacement::OfThisProcess().processors()));
}

PipelineResult BlockPipeline::Run(ByteSource& source, ByteSink& sink, EchoDisplay& display,
                                  const TextConverter& converter, Threads threads) {
    PipelineStages stages(memory_, source, sink, display, converter, verbose_);
    // Without a thread for a stage (the system starts no more, or there is
    // no memory for one), the writing stage does its work in turn, and the
    // run is only slower.
    std::optional<std::jthread> shower;
    std::optional<std::jthread> reader;
    const bool readingBeside = threads == Threads::ReadingBeside || threads == Threads::EachStage;
    const bool showingBeside = verbose_ && (threads == Threads::ShowingBeside || threads == Threads::EachStage);
    if (readingBeside || showingBeside) {
        const std::size_t threadCount = 1 + std::size_t{readingBeside} + std::size_t{showingBeside};
        const ThreadPlacement placement = ThreadPlacement::OfThisProcess().SharedOutAmong(threadCount);
        placement.KeepCurrentThreadAt(0);
        if (showingBeside) {
            StartThread(shower, [&stages, placement, at = readingBeside ? 2 : 1] {
                placement.KeepCurrentThreadAt(at);
                stages.ShowAll();
            });
        }
        if (readingBeside) {
            StartThread(reader, [&stages, placement] {
                placement.KeepCurrentThreadAt(1);
                stages.ReadAll();
            });
        }
    }
    stages.WriteAll(reader.has_value(), shower.has_value());
    if (reader) reader->join();
    if (shower) shower->join();
    return stages.Finish();
}
