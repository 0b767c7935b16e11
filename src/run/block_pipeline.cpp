#include "run/block_pipeline.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <span>
#include <exception>
#include <thread>

#include "convert/streaming_copy.h"
#include "convert/text_converter.h"
#include "convert/verbose_echo.h"
#include "platform/file_io.h"
#include "platform/semaphore.h"
#include "platform/thread_placement.h"
#include "run/stage_timings.h"

namespace {

// The blocks that one stage has handed to the next and the next has not
// yet taken; one stage gives, one takes. A stage that finds none waits
// awake for a short while before it sleeps: woken from sleep, a thread
// starts late, and the scheduler puts it near the thread that woke it.
// A block takes about as long as the spin, so a stage waiting for the
// other's block most often gets it awake; on a busy machine a wait costs
// at most the spin.
class Handoff {
public:
    explicit Handoff(std::ptrdiff_t blocks) : blocks_(blocks) {}

    void Give() { blocks_.release(); }

    void Take() {
        constexpr std::chrono::microseconds kSpin{100};
        const std::chrono::steady_clock::time_point spinUntil = std::chrono::steady_clock::now() + kSpin;
        while (std::chrono::steady_clock::now() < spinUntil) {
            if (blocks_.try_acquire()) return;
        }
        blocks_.acquire();
    }

private:
    Semaphore blocks_;
};

// Makes `text` into `out` a piece at a time, each piece made into `scratch`
// by `make(piece, scratch)` and streamed into `out` from there; returns the
// bytes made. For text that another thread takes next (see StreamCopy).
template <class Make>
std::size_t MakeStreamed(std::span<const char> text, std::span<char> scratch, std::span<char> out, const Make& make) {
    std::size_t made = 0;
    for (std::size_t at = 0; at < text.size(); at += BlockPipeline::kStreamPiece) {
        const std::span<const char> piece = text.subspan(at, std::min(BlockPipeline::kStreamPiece, text.size() - at));
        const std::size_t size = make(piece, scratch);
        StreamCopy(scratch.first(size), out.subspan(made));
        made += size;
    }
    return made;
}

}  // namespace

std::optional<BlockPipeline> BlockPipeline::Allocate(std::size_t blockSize, bool verbose) {
    // Less than a page may be carried over into a block's output.
    const std::size_t outputSize = kPageSize + TextConverter::OutputCapacity(blockSize);
    BlockPipeline pipeline;
    pipeline.verbose_ = verbose;
    std::optional<Buffer> input = Buffer::Allocate(blockSize);
    // Pieces are streamed only where there are streaming stores.
    const std::size_t pieceOutput = kStreamingStores ? TextConverter::OutputCapacity(kStreamPiece) : 0;
    const std::size_t pieceEcho = kStreamingStores && verbose ? VerboseEcho::Capacity(kStreamPiece) : 0;
    std::optional<Buffer> converted = Buffer::Allocate(pieceOutput);
    std::optional<Buffer> echoed = Buffer::Allocate(pieceEcho);
    if (!input || !converted || !echoed) return std::nullopt;
    pipeline.input_ = std::move(*input);
    pipeline.convertedPiece_ = std::move(*converted);
    pipeline.echoedPiece_ = std::move(*echoed);
    for (Block& block : std::span(pipeline.blocks_).first(pipeline.BlocksInFlight())) {
        std::optional<Buffer> output = Buffer::Allocate(outputSize);
        std::optional<Buffer> echoed = Buffer::Allocate(verbose ? VerboseEcho::Capacity(outputSize) : 0);
        if (!output || !echoed) return std::nullopt;
        block.output = std::move(*output);
        block.echoed = std::move(*echoed);
    }
    return pipeline;
}

PipelineResult BlockPipeline::Run(const FileHandle& input, OutputFile& output, CaseMode mode, Console& console,
                                  bool overlap) {
    TextConverter converter(mode);
    VerboseEcho echo;
    PipelineResult result;
    std::array<StageClock, 3> clocks{StageClock("reading"), StageClock("writing"), StageClock("showing")};
    StageClock& readingClock = clocks[0];
    StageClock& writingClock = clocks[1];
    StageClock& showingClock = clocks[2];

    // Reads and converts the next block into `block`, after what `previous`
    // left over; `streamed` for another thread to write.
    const auto fill = [&](Block& block, const Block* previous, StageClock& clock, bool streamed) {
        std::size_t carried = 0;
        if (previous != nullptr) {
            carried = previous->size - previous->toWrite;
            std::memcpy(block.output.bytes().data(), previous->output.bytes().data() + previous->toWrite, carried);
        }
        const std::optional<std::size_t> got = ReadSome(input, input_.bytes());
        clock.Count(Activity::Read);
        block.readFailed = !got;
        if (!got) return;
        block.last = *got == 0;
        const std::span<char> room = block.output.bytes().subspan(carried);
        const std::span<const char> text = input_.bytes().first(*got);
        const auto convert = [&](std::span<const char> piece, std::span<char> out) {
            return converter.Convert(piece, out);
        };
        block.size = carried + (block.last ? converter.Finish(room)
                                : streamed ? MakeStreamed(text, convertedPiece_.bytes(), room, convert)
                                           : convert(text, room));
        block.toWrite = block.last ? block.size : block.size / kPageSize * kPageSize;
        clock.Count(Activity::Convert);
    };
    // Writes what `block` has ready, and makes the echo of it, `streamed`
    // for another thread to show; whether the run goes on.
    const auto write = [&](Block& block, bool streamed) {
        block.written = false;
        if (block.readFailed) {
            result.code = ERR_READ_FAILED;
            return false;
        }
        const std::span<const char> text = block.output.bytes().first(block.toWrite);
        const auto end = result.written + static_cast<std::int64_t>(text.size());
        block.written = output.ExtendReservation(end) && WriteAll(output.file(), text);
        writingClock.Count(Activity::Write);
        if (!block.written) {
            result.code = ERR_WRITE_FAILED;
            return false;
        }
        result.written += static_cast<std::int64_t>(text.size());
        if (verbose_) {
            const auto makeEcho = [&](std::span<const char> piece, std::span<char> out) {
                return echo.Echo(piece, out);
            };
            block.echoedSize = streamed ? MakeStreamed(text, echoedPiece_.bytes(), block.echoed.bytes(), makeEcho)
                                        : makeEcho(text, block.echoed.bytes());
            writingClock.Count(Activity::Echo);
        }
        return !block.last;
    };
    // Shows the echo of what `block` wrote.
    const auto show = [&](const Block& block, StageClock& clock) {
        if (!verbose_ || !block.written) return;
        console.WriteText({block.echoed.bytes().data(), block.echoedSize});
        clock.Count(Activity::Write);
    };
    const std::size_t blocksInFlight = BlocksInFlight();
    const auto previousOf = [&](std::size_t index) {
        return index == 0 ? nullptr : &blocks_[(index - 1) % blocksInFlight];
    };

    // Blocks go round: free, converted, written, and free again once shown.
    // `stop` tells the reading side that the writing side has finished,
    // early or not.
    Handoff free(static_cast<std::ptrdiff_t>(blocksInFlight));
    Handoff converted(0);
    Handoff written(0);
    std::atomic<bool> stop = false;
    const ThreadPlacement placement = overlap ? ThreadPlacement::OfThisProcess(verbose_ ? 3 : 2) : ThreadPlacement();
    const auto readAll = [&] {
        placement.KeepCurrentThreadAt(1);
        for (std::size_t index = 0;; ++index) {
            free.Take();
            readingClock.Count(Activity::Wait);
            if (stop) return;
            Block& block = blocks_[index % blocksInFlight];
            fill(block, previousOf(index), readingClock, kStreamingStores);
            const bool done = block.last || block.readFailed;
            converted.Give();
            if (done) return;
        }
    };
    const auto showAll = [&] {
        placement.KeepCurrentThreadAt(2);
        for (std::size_t index = 0;; ++index) {
            written.Take();
            showingClock.Count(Activity::Wait);
            const Block& block = blocks_[index % blocksInFlight];
            show(block, showingClock);
            const bool done = block.endsRun;
            free.Give();
            if (done) return;
        }
    };
    // Without a thread (the system starts no more, or there is no memory
    // for one), its stage's work is done in turn with the writing, and the
    // run is only slower. Nothing thrown may leave here: a stage already
    // started would wait for good for blocks, and its thread's end with it.
    const auto start = [](std::optional<std::jthread>& thread, const auto& work) {
        try {
            thread.emplace(work);
        } catch (const std::exception&) {
        }
    };
    std::optional<std::jthread> shower;
    std::optional<std::jthread> reader;
    if (overlap) {
        placement.KeepCurrentThreadAt(0);
        if (verbose_) start(shower, showAll);
        start(reader, readAll);
    }

    for (std::size_t index = 0;; ++index) {
        Block& block = blocks_[index % blocksInFlight];
        if (reader) {
            converted.Take();
            writingClock.Count(Activity::Wait);
        } else {
            free.Take();
            writingClock.Count(Activity::Wait);
            fill(block, previousOf(index), writingClock, false);
        }
        const bool goesOn = write(block, shower && kStreamingStores);
        // Set before the block is free again, so that the reading side,
        // once it has a free block, sees it.
        if (!goesOn) stop = true;
        if (shower) {
            block.endsRun = !goesOn;
            written.Give();
        } else {
            show(block, writingClock);
            free.Give();
        }
        if (!goesOn) break;
    }
    if (reader) reader->join();
    if (shower) shower->join();
    result.lines = converter.lines();
    StageClock::Print(clocks);
    return result;
}
