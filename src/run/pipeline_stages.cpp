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

void PipelineStages::ReadAll() {
    for (std::size_t index = 0;; ++index) {
        const bool toRead = handoffs_.TakeFreeToRead();
        readingClock_.Count(Activity::Wait);
        if (!toRead) return;
        ReadAndConvert(index, readingClock_, kStreamingStores);
        const Block& block = memory_.blocks[index];
        const bool done = block.last || block.readFailure;
        handoffs_.GiveConverted();
        if (done) return;
    }
}

void PipelineStages::WriteAll(bool readingBeside, bool showingBeside) {
    for (std::size_t index = 0;; ++index) {
        Block& block = memory_.blocks[index];
        if (readingBeside) {
            handoffs_.TakeConverted();
            writingClock_.Count(Activity::Wait);
        } else {
            handoffs_.TakeFreeToFill();
            writingClock_.Count(Activity::Wait);
            ReadAndConvert(index, writingClock_, false);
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
        const bool done = block.endsRun;
        handoffs_.GiveShown();
        if (done) return;
    }
}

PipelineResult PipelineStages::Finish() {
    result_.lines = converter_.lines();
    result_.utf8 = converter_.utf8();
    StageClock::Print(clocks_);
    return result_;
}

void PipelineStages::ReadAndConvert(std::size_t index, StageClock& clock, bool streamed) {
    Block& block = memory_.blocks[index];
    std::size_t carried = 0;
    if (const Block* previous = memory_.blocks.Before(index)) {
        const std::span<const char> tail = previous->Tail();
        std::memcpy(block.output.bytes().data(), tail.data(), tail.size());
        carried = tail.size();
    }
    const ReadCount got = source_.ReadSome(memory_.input.bytes());
    clock.Count(Activity::Read);
    block.readFailure.reset();
    if (!got) {
        block.readFailure = got.failure();
        return;
    }
    block.last = *got == 0;
    const std::span<char> room = block.output.bytes().subspan(carried);
    const std::span<const char> text = memory_.input.bytes().first(*got);
    const auto convert = [&](std::span<const char> piece, std::span<char> out) {
        return converter_.Convert(piece, out);
    };
    block.size = carried + (block.last ? converter_.Finish(room)
                            : streamed ? MakeStreamed(text, memory_.convertedPiece.bytes(), room, convert)
                                       : convert(text, room));
    block.toWrite = block.last ? block.size : block.size / kPageSize * kPageSize;
    block.utf8 = converter_.utf8();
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
    result_.written += static_cast<std::int64_t>(text.size());
    return !block.last;
}

void PipelineStages::Show(const Block& block, StageClock& clock) {
    if (!verbose_ || !block.written) return;
    // The encoding is known once the block that starts the text is converted.
    if (block.utf8) display_.UseUtf8();
    const std::span<const char> echo = block.Echo();
    display_.Show({echo.data(), echo.size()});
    clock.Count(Activity::Write);
}
