#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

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

// All the memory a run of the pipeline works in, taken before it starts.
struct PipelineMemory {
    Buffer input;           // only the reading stage uses it, one block at a time
    Buffer convertedPiece;  // the reading stage's, for a converted piece of text; empty without streaming stores
    BlockRing blocks;
};

// The three stages of one run of the pipeline, each a loop over the blocks
// of the ring, handed round as BlockHandoffs says: reading, converting and
// (under -verbose) making the echo of what goes out; writing; and showing
// the echo once its text is written. Each loop may run in a thread of its
// own; the writing loop does the work of a stage that has none, in turn
// with its own.
class PipelineStages {
public:
    PipelineStages(PipelineMemory& memory, ByteSource& source, ByteSink& sink, EchoDisplay& display,
                   const TextConverter& converter, bool verbose);

    void ReadAll();
    // `readingBeside` and `showingBeside`: whether those stages run in
    // threads of their own.
    void WriteAll(bool readingBeside, bool showingBeside);
    void ShowAll();

    // Once every loop has ended; prints the stage timings where they are kept.
    PipelineResult Finish();

    // What is made for another thread is made in pieces of this much text,
    // small enough that a piece stays in the cache until it is streamed out.
    static constexpr std::size_t kStreamPiece = 32 * 1024;

private:
    // Reads and converts the next text into block `index`, after what the
    // block before left over, and makes the echo of what of it goes out;
    // the text `streamed` for another thread to write.
    void ReadAndConvert(std::size_t index, StageClock& clock, bool streamed);
    void MakeEcho(Block& block);
    // Writes what `block` has ready; whether the run goes on.
    bool Write(Block& block);
    void Show(const Block& block, StageClock& clock);

    PipelineMemory& memory_;
    ByteSource& source_;
    ByteSink& sink_;
    EchoDisplay& display_;
    bool verbose_;
    TextConverter converter_;
    VerboseEcho echo_;
    BlockHandoffs handoffs_;
    PipelineResult result_;  // the writing stage's
    std::array<StageClock, 3> clocks_{StageClock("reading"), StageClock("writing"), StageClock("showing")};
    StageClock& readingClock_ = clocks_[0];
    StageClock& writingClock_ = clocks_[1];
    StageClock& showingClock_ = clocks_[2];
};
