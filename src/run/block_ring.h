#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "platform/buffer.h"
#include "platform/system_failure.h"

// One block of text on its way round the pipeline's stages (see
// block_handoffs.h for who may touch it when).
struct Block {
    Buffer output;
    std::size_t size = 0;     // converted bytes in `output`, those carried over first
    std::size_t toWrite = 0;  // of them, what goes out now: whole pages, or all at the end
    Buffer echoed;            // the -verbose echo of what went out; empty without -verbose
    std::size_t echoedSize = 0;
    bool last = false;
    bool utf8 = false;  // the text is read as UTF-8 so far
    std::optional<SystemFailure> readFailure;  // why the read for this block failed
    bool written = false;  // what goes out now went out, so its echo may show
    bool endsRun = false;  // the writing stopped with this block, early or not

    std::span<const char> TextToWrite() const { return output.bytes().first(toWrite); }
    // What waits for the next block, as it is less than a page.
    std::span<const char> Tail() const { return output.bytes().subspan(toWrite, size - toWrite); }
    std::span<const char> Echo() const { return echoed.bytes().first(echoedSize); }
};

// The blocks in flight, used in turn: block `index` of a run (from 0) is
// held in place index % count, right after the block before it.
class BlockRing {
public:
    static constexpr std::size_t kMostBlocks = 6;

    // `count` blocks (at most kMostBlocks), each with room for `outputSize`
    // bytes of text and `echoSize` of echo; empty when the memory cannot be had.
    static std::optional<BlockRing> Allocate(std::size_t count, std::size_t outputSize, std::size_t echoSize) {
        BlockRing ring;
        ring.count_ = count;
        for (Block& block : std::span(ring.blocks_).first(count)) {
            std::optional<Buffer> output = Buffer::Allocate(outputSize);
            std::optional<Buffer> echoed = Buffer::Allocate(echoSize);
            if (!output || !echoed) return std::nullopt;
            block.output = std::move(*output);
            block.echoed = std::move(*echoed);
        }
        return ring;
    }

    std::size_t count() const { return count_; }
    Block& operator[](std::size_t index) { return blocks_[index % count_]; }
    // The block before block `index`; none before the first.
    const Block* Before(std::size_t index) const { return index == 0 ? nullptr : &blocks_[(index - 1) % count_]; }

private:
    BlockRing() = default;

    std::array<Block, kMostBlocks> blocks_;
    std::size_t count_ = 0;
};
