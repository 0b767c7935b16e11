/*
 * Runs the loops that take text from source to sink: a block is read, converted, joined to what
 * the block before it left over, written, and echoed under -verbose. The block carries its
 * converter, sizes and any read failure from stage to stage, and handoffs_ passes it between the
 * loops. Reading, carrying and writing go in the order of the text, while several readers may
 * convert at once, each in its own memory. A failed read travels in its block, so the writing
 * stage reports it only after the blocks before it.
 */
#include "run/pipeline_stages.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "convert/streaming_copy.h"

namespace {

// Makes `text` into `out` a piece at a time, each piece made into `scratch`
// by `make(piece, scratch)` and streamed into `out` from there; returns the
// bytes made. For text that another thread takes next (see StreamCopy).
template <class Make>
std::size_t MakeStreamed(std::span<const char> text, std::span<char> scratch, std::span<char> out, const Make& make) {
    // Text of 80 KiB goes in pieces of 32, 32 and 16 KiB. `made` is kept apart from `at` because a
    // converted piece need not be as long as its text.
    std::size_t made = 0;
    for (std::size_t at = 0; at < text.size(); at += PipelineStages::kStreamPiece) {
        const std::span<const char> piece = text.subspan(at, std::min(PipelineStages::kStreamPiece, text.size() - at));
        const std::size_t size = make(piece, scratch);
        StreamCopy(scratch.first(size), out.subspan(made));
        made += size;
    }
    return made;
}

}  // namespace

PipelineStages::PipelineStages(PipelineMemory& memory, ByteSource& source, ByteSink& sink, EchoDisplay& display,
                               const TextConverter& converter, bool verbose)
    : memory_(memory),
      source_(source),
      sink_(sink),
      display_(display),
      verbose_(verbose),
      converter_(converter),
      handoffs_(memory.blocks.count()) {}

void PipelineStages::ReadAll(std::size_t reader, bool carries) {
    StageClock& clock = readingClocks_[reader];
    for (;;) {
        const std::optional<std::size_t> index = handoffs_.TakeTurnToRead();
        clock.Count(Activity::Wait);
        if (!index) return;
        Block& block = memory_.blocks[*index];
        const ReaderMemory& own = memory_.readers[reader];
        const std::span<const char> text = Read(block, own.input.bytes(), clock);
        // The turn is passed on before converting, so that another reader can read meanwhile. Read
        // stays within the turn because source_ and converter_ are shared by the readers.
        handoffs_.GiveTurn(block.last || block.readFailure.has_value());
        Convert(block, text, own.convertedPiece.bytes(), clock);
        if (carries) Carry(block, clock);
        handoffs_.GiveConverted(*index);
    }
}

// Goes through the blocks in order, so it can carry over when several readers finish converting
// out of order. When it reads for itself, it converts straight into the block, with no piece to
// stream from.
void PipelineStages::WriteAll(bool readingBeside, bool carries, bool showingBeside) {
    for (std::size_t index = 0;; ++index) {
        Block& block = memory_.blocks[index];
        if (readingBeside) {
            handoffs_.TakeConverted(index);
            writingClock_.Count(Activity::Wait);
            if (carries) Carry(block, writingClock_);
        } else {
            handoffs_.TakeFreeToFill();
            writingClock_.Count(Activity::Wait);
            const std::span<const char> text = Read(block, memory_.readers[0].input.bytes(), writingClock_);
            Convert(block, text, {}, writingClock_);
            Carry(block, writingClock_);
        }
        const bool goesOn = Write(block);
        if (!showingBeside) Show(block, writingClock_);
        handoffs_.GiveWritten(block, !goesOn, showingBeside);
        if (!goesOn) return;
    }
}

void PipelineStages::ShowAll() {
    for (std::size_t index = 0;; ++index) {
        handoffs_.TakeWritten();
        showingClock_.Count(Activity::Wait);
        const Block& block = memory_.blocks[index];
        Show(block, showingClock_);
        // Copied before GiveShown, since the block may be filled anew once it is given back.
        const bool done = block.endsRun;
        handoffs_.GiveShown();
        if (done) return;
    }
}

PipelineResult PipelineStages::Finish(std::size_t readers) {
    result_.utf8 = converter_.utf8();
    // The writing and showing clocks come first, so one reader makes three clocks to print.
    StageClock::Print(std::span(clocks_).first(2 + readers));
    return result_;
}

std::span<const char> PipelineStages::Read(Block& block, std::span<char> input, StageClock& clock) {
    block.readFailure.reset();
    const ReadCount got = source_.ReadSome(input);
    clock.Count(Activity::Read);
    if (!got) {
        block.readFailure = got.failure();
        return {};
    }
    const std::span<const char> text = input.first(*got);
    block.last = text.empty();
    // Needs the order of the text: converter_ moves past it here, and the block gets a converter
    // of its own to use outside the turn.
    block.converter.emplace(converter_.ConverterFor(text));
    return text;
}

void PipelineStages::Convert(Block& block, std::span<const char> text, std::span<char> piece, StageClock& clock) {
    if (block.readFailure) return;
    TextConverter& converter = *block.converter;
    const std::span<char> room = block.Room();
    const auto convert = [&](std::span<const char> part, std::span<char> out) { return converter.Convert(part, out); };
    // The last block has no text read into it: Finish makes what still ends the output, such as a
    // missing line end.
    block.size = block.last       ? converter.Finish(room)
                 : piece.empty() ? convert(text, room)
                                 : MakeStreamed(text, piece, room, convert);
    block.lines = converter.lines();
    block.utf8 = converter.utf8();
    clock.Count(Activity::Convert);
}

void PipelineStages::Carry(Block& block, StageClock& clock) {
    if (block.readFailure) return;
    const std::span<char> carried = memory_.carried.bytes();
    // The carried bytes are placed to end at kCarriedRoom, so the converted text need not move.
    block.begin = Block::kCarriedRoom - carriedSize_;
    std::memcpy(block.output.bytes().data() + block.begin, carried.data(), carriedSize_);
    block.size += carriedSize_;
    // With pages of 4096 bytes, 300 carried and 10000 converted make 10300: 8192 go out and 2108
    // wait. The last block goes out whole.
    block.toWrite = block.last ? block.size : block.size / kPageSize * kPageSize;
    const std::span<const char> tail = block.Tail();
    // Overwrites what was carried in, so it must follow the copy to the front of the block.
    std::memcpy(carried.data(), tail.data(), tail.size());
    carriedSize_ = tail.size();
    clock.Count(Activity::Convert);
    if (verbose_) {
        MakeEcho(block);
        clock.Count(Activity::Echo);
    }
}

// The echo is made beside the conversion, in the thread with the least to
// do: the writing and the showing thread each write as much as the other.
// It is made of what goes out with the block, and shown only once that
// has gone out. It is not streamed: the showing thread's write takes it
// from this thread's cache for less than streaming it out costs here.
void PipelineStages::MakeEcho(Block& block) {
    block.echoedSize = echo_.Echo(block.TextToWrite(), block.echoed.bytes());
}

bool PipelineStages::Write(Block& block) {
    block.written = false;
    if (block.readFailure) {
        result_.code = ERR_READ_FAILED;
        result_.failure = block.readFailure;
        return false;
    }
    const std::span<const char> text = block.TextToWrite();
    const Outcome wrote = sink_.Write(text);
    writingClock_.Count(Activity::Write);
    block.written = static_cast<bool>(wrote);
    if (!wrote) {
        result_.code = ERR_WRITE_FAILED;
        result_.failure = wrote.failure();
        return false;
    }
    // Counted only after a write that succeeded, so a failed block adds nothing to the totals.
    result_.written += static_cast<std::int64_t>(text.size());
    result_.lines += block.lines;
    return !block.last;
}

// Passes over a block whose read or write failed, so the echo never shows text that did not go
// out.
void PipelineStages::Show(const Block& block, StageClock& clock) {
    if (!verbose_ || !block.written) return;
    // The encoding is known once the block that starts the text is converted.
    if (block.utf8) display_.UseUtf8();
    const std::span<const char> echo = block.Echo();
    display_.Show({echo.data(), echo.size()});
    clock.Count(Activity::Write);
}
