#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "convert/text_converter.h"
#include "platform/buffer.h"
#include "platform/system_failure.h"

// One block of text on its way round the pipeline's stages (see
// block_handoffs.h for who may touch it when).
struct Block {
    // Less than a page of text is carried over from one block into the
    // next; its output has room for it before the block's own text.
    static constexpr std::size_t kCarriedRoom = kPageSize;

    std::optional<TextConverter> converter;  // for this block's text, made as it is read
    Buffer output;
    std::size_t begin = kCarriedRoom;  // where in `output` the text starts: what was carried over first
    std::size_t size = 0;              // bytes of text from `begin`
    std::size_t toWrite = 0;           // of them, what goes out now: whole pages, or all at the end
    std::int64_t lines = 0;            // lines that this block's text ends
    Buffer echoed;                     // the -verbose echo of what goes out; empty without -verbose
    std::size_t echoedSize = 0;
    bool last = false;
    bool utf8 = false;  // the text is read as UTF-8 so far
    std::optional<SystemFailure> readFailure;  // why the read for this block failed
    bool written = false;  // what goes out now went out, so its echo may show
    bool endsRun = false;  // the writing stopped with this block, early or not

    // Where the block's own text is converted to, after the room for what is carried over.
    std::span<char> Room() const { return output.bytes().subspan(kCarriedRoom); }
    std::span<const char> TextToWrite() const { return output.bytes().subspan(begin, toWrite); }
    // What waits for the next block, as it is less than a page.
    std::span<const char> Tail() const { return output.bytes().subspan(begin + toWrite, size - toWrite); }
    std::span<const char> Echo() const { return echoed.bytes().first(echoedSize); }
};

// The blocks in flight, used in turn: block `index` of a run (from 0) is
// held in place index % count, right after the block before it.
class BlockRing {
public:
    static constexpr std::size_t kMostBlocks = 6;

    // `count` blocks (at most kMostBlocks), each with room for `outputSize`
    // bytes of text after the room for what is carried over, and
    // `echoSize` of echo; empty when the memory cannot be had.
    static std::optional<BlockRing> Allocate(std::size_t count, std::size_t outputSize, std::size_t echoSize) {
        BlockRing ring;
        ring.count_ = count;
        for (Block& block : std::span(ring.blocks_).first(count)) {
            std::optional<Buffer> output = Buffer::Allocate(Block::kCarriedRoom + outputSize);
            std::optional<Buffer> echoed = Buffer::Allocate(echoSize);
            if (!output || !echoed) return std::nullopt;
            block.output = std::move(*output);
            block.echoed = std::move(*echoed);
        }
        return ring;
    }

    std::size_t count() const { return count_; }
    Block& operator[](std::size_t index) { return blocks_[index % count_]; }

private:
    BlockRing() = default;

    std::array<Block, kMostBlocks> blocks_;
    std::size_t count_ = 0;
};
