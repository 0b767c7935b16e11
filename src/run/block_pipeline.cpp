#include "run/block_pipeline.h"

#include <atomic>
#include <cstring>
#include <span>
#include <system_error>
#include <thread>

#include "convert/text_converter.h"
#include "platform/file_io.h"
#include "platform/semaphore.h"
#include "run/verbose_echo.h"

std::optional<BlockPipeline> BlockPipeline::Allocate(std::size_t blockSize, bool verbose) {
    // Less than a page may be carried over into a block's output.
    const std::size_t outputSize = kPageSize + TextConverter::OutputCapacity(blockSize);
    BlockPipeline pipeline;
    pipeline.verbose_ = verbose;
    for (Block& block : pipeline.blocks_) {
        std::optional<Buffer> input = Buffer::Allocate(blockSize);
        std::optional<Buffer> output = Buffer::Allocate(outputSize);
        std::optional<Buffer> echoed = Buffer::Allocate(verbose ? VerboseEcho::Capacity(outputSize) : 0);
        if (!input || !output || !echoed) return std::nullopt;
        block.input = std::move(*input);
        block.output = std::move(*output);
        block.echoed = std::move(*echoed);
    }
    return pipeline;
}

PipelineResult BlockPipeline::Run(const FileHandle& input, const FileHandle& output, CaseMode mode, Console& console,
                                  bool overlap) {
    TextConverter converter(mode);
    VerboseEcho echo;
    PipelineResult result;

    // Reads, converts and echoes the next block into `block`, after what
    // `previous` left over.
    const auto fill = [&](Block& block, const Block* previous) {
        std::size_t carried = 0;
        if (previous != nullptr) {
            carried = previous->size - previous->toWrite;
            std::memcpy(block.output.bytes().data(), previous->output.bytes().data() + previous->toWrite, carried);
        }
        const std::optional<std::size_t> got = ReadSome(input, block.input.bytes());
        block.readFailed = !got;
        if (!got) return;
        block.last = *got == 0;
        const std::span<char> room = block.output.bytes().subspan(carried);
        block.size = carried + (block.last ? converter.Finish(room) : converter.Convert(block.input.bytes().first(*got), room));
        block.toWrite = block.last ? block.size : block.size / kPageSize * kPageSize;
        if (verbose_) block.echoedSize = echo.Echo(block.output.bytes().first(block.toWrite), block.echoed.bytes());
    };
    // Writes what `block` has ready and shows it; whether the run goes on.
    const auto drain = [&](const Block& block) {
        if (block.readFailed) {
            result.code = ERR_READ_FAILED;
            return false;
        }
        const std::span<const char> text = block.output.bytes().first(block.toWrite);
        if (!WriteAll(output, text)) {
            result.code = ERR_WRITE_FAILED;
            return false;
        }
        result.written += static_cast<std::int64_t>(text.size());
        if (verbose_) console.WriteText({block.echoed.bytes().data(), block.echoedSize});
        return !block.last;
    };
    const auto previousOf = [&](std::size_t index) { return index == 0 ? nullptr : &blocks_[(index - 1) % 2]; };

    // The reading side waits for a free block, the writing side for a
    // converted one; `stop` tells the reading side that the writing side
    // has finished, early or not.
    Semaphore free(2);
    Semaphore converted(0);
    std::atomic<bool> stop = false;
    const auto readAll = [&] {
        for (std::size_t index = 0;; ++index) {
            free.acquire();
            if (stop) return;
            Block& block = blocks_[index % 2];
            fill(block, previousOf(index));
            const bool done = block.last || block.readFailed;
            converted.release();
            if (done) return;
        }
    };
    std::optional<std::jthread> reader;
    if (overlap) {
        // Without a thread, the run is only slower.
        try {
            reader.emplace(readAll);
        } catch (const std::system_error&) {
        }
    }

    for (std::size_t index = 0;; ++index) {
        Block& block = blocks_[index % 2];
        if (reader) {
            converted.acquire();
        } else {
            fill(block, previousOf(index));
        }
        const bool goesOn = drain(block);
        if (reader) {
            if (!goesOn) stop = true;
            free.release();
        }
        if (!goesOn) break;
    }
    if (reader) reader->join();
    result.lines = converter.lines();
    return result;
}
