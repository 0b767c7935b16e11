#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "cmdline/settings.h"
#include "convert/text_converter.h"
#include "convert/verbose_echo.h"
#include "platform/buffer.h"
#include "platform/system_failure.h"
#include "run/block_handoffs.h"
#include "run/block_ring.h"
#include "run/pipeline_ends.h"
#include "run/stage_timings.h"

// What a pipeline made of its input.
struct PipelineResult {
    ErrorCode code = ERR_NONE;
    std::int64_t lines = 0;
    std::int64_t written = 0;  // bytes written to the output
    bool utf8 = false;         // the text was read as UTF-8 (see TextConverter::utf8)
    std::optional<SystemFailure> failure{};  // the read or write that stopped the run, if one did
};

// The most threads a pipeline reads and converts in.
inline constexpr std::size_t kMostReaders = 3;

// What one thread reads and converts in: the text read, while it is
// converted, and a piece of converted text (empty without streaming stores).
struct ReaderMemory {
    Buffer input;
    Buffer convertedPiece;
};

// All the memory a run of the pipeline works in, taken before it starts.
struct PipelineMemory {
    std::array<ReaderMemory, kMostReaders> readers;  // the first for the writing thread when it reads
    Buffer carried;  // what of a block's text waits for the next one, less than a page
    BlockRing blocks;
};

// The stages of one run of the pipeline, each a loop over the blocks of
// the ring, handed round as BlockHandoffs says: reading and converting;
// writing; and showing the echo (under -verbose) once its text is written.
// Each loop may run in a thread of its own, and the reading one in
// several; the writing stage does the work of a stage without a thread.
class PipelineStages {
public:
    PipelineStages(PipelineMemory& memory, ByteSource& source, ByteSink& sink, EchoDisplay& display,
                   const TextConverter& converter, bool verbose);

    // Reading thread `reader` (from 0); it `carries` over from block to
    // block when it is the only one.
    void ReadAll(std::size_t reader, bool carries);
    // `readingBeside` and `showingBeside`: whether those stages run in
    // threads of their own; `carries`: whether this one carries over.
    void WriteAll(bool readingBeside, bool carries, bool showingBeside);
    void ShowAll();

    // Once every loop has ended, of `readers` reading threads; prints the
    // stage timings where they are kept.
    PipelineResult Finish(std::size_t readers);

    // What is made for another thread is made in pieces of this much text,
    // small enough that a piece stays in the cache until it is streamed out.
    static constexpr std::size_t kStreamPiece = 32 * 1024;

private:
    // Reads the next text of `block` into `input`, and gives it a
    // converter for it; returns the text read.
    std::span<const char> Read(Block& block, std::span<char> input, StageClock& clock);
    // Converts `text` into the block's own room, in pieces through `piece`
    // and streamed from there when that is not empty: for text that
    // another thread writes.
    void Convert(Block& block, std::span<const char> text, std::span<char> piece, StageClock& clock);
    // In the blocks' order: puts in front of the block's text what the
    // block before carried over, carries over what of it is less than a
    // page, and makes the echo of what goes out.
    void Carry(Block& block, StageClock& clock);
    void MakeEcho(Block& block);
    // Writes what `block` has ready; whether the run goes on.
    bool Write(Block& block);
    void Show(const Block& block, StageClock& clock);

    PipelineMemory& memory_;
    ByteSource& source_;
    ByteSink& sink_;
    EchoDisplay& display_;
    bool verbose_;
    TextConverter converter_;  // the reading stage's, which only moves past each block
    // What of the last block to write waits for the next, kept by the stage
    // that carries over.
    std::size_t carriedSize_ = 0;
    VerboseEcho echo_;
    BlockHandoffs handoffs_;
    PipelineResult result_;  // the writing stage's
    std::array<StageClock, 2 + kMostReaders> clocks_{StageClock("writing"), StageClock("showing"),
                                                     StageClock("reading"), StageClock("reading"),
                                                     StageClock("reading")};
    StageClock& writingClock_ = clocks_[0];
    StageClock& showingClock_ = clocks_[1];
    std::span<StageClock> readingClocks_ = std::span(clocks_).subspan(2);
};
