#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>

#include "platform/semaphore.h"
#include "run/block_ring.h"

// The blocks that one stage has handed to the next and the next has not
// yet taken. A stage that finds none waits awake for a short while before
// it sleeps: woken from sleep, a thread starts late, and the scheduler puts
// it near the thread that woke it. A block takes about as long as the
// spin, so a stage waiting for the other's block most often gets it awake;
// on a busy machine a wait costs at most the spin. The pipeline starts no
// more threads than the process has processors, so a spinning stage keeps
// no other stage from running.
class Handoff {
public:
    Handoff() : Handoff(0) {}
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

// How the pipeline's stages hand its blocks round; every step of it is here.
//
//     free --reading--> converted --writing--> written --showing--> free
//
// - The reading stage, in one thread or in several, takes a free block,
//   reads the next text into it with a converter for it, converts it, and
//   gives it on. Several threads take turns to read, each block in the
//   order of the text, and convert side by side: a block starts from what
//   the input before it holds, not from what that became. The stage stops
//   after the last block or one whose read failed, or when the free block
//   it takes comes after the writing stage has stopped.
// - The writing stage takes the converted blocks in their order, each once
//   it is converted, writes what of it is ready, and gives it on; with the
//   block it stops at, at the end or early, it marks the run stopped
//   before the block can be free again, so that the reading stage, should
//   it take a free block, sees it.
// - The showing stage takes that block, shows its echo if its text was
//   written, and gives it free. It stops after the block the run stopped at.
// What the block before carries over into a block, and the echo, are made
// in the blocks' order: by a reading stage in one thread, and by the
// writing stage otherwise. A stage with no thread of its own has its work
// done in turn by the writing stage, which then takes free blocks itself,
// or gives them free itself.
// Every stage but the writing takes the blocks it is given in the order of
// their index, so a handoff only counts them: the one a stage takes is
// always its next in the ring. The writing stage waits for each block in
// its place, as the reading threads may finish them in any order.
class BlockHandoffs {
public:
    explicit BlockHandoffs(std::size_t blocks) : count_(blocks), free_(static_cast<std::ptrdiff_t>(blocks)) {}

    // A reading thread: takes the turn to read and the block to read into,
    // and gives its index; none once reading has ended. The turn is given
    // back with GiveTurn once the block is read.
    std::optional<std::size_t> TakeTurnToRead() {
        turn_.Take();
        if (!readingEnded_) {
            free_.Take();
            if (!stopped_) return nextToRead_++;
            readingEnded_ = true;
        }
        turn_.Give();
        return std::nullopt;
    }
    // `endsReading`: the block read is the last to be read.
    void GiveTurn(bool endsReading) {
        if (endsReading) readingEnded_ = true;
        turn_.Give();
    }
    void GiveConverted(std::size_t index) { converted_[index % count_].Give(); }

    // The writing stage, which fills the blocks itself when no reading
    // stage runs beside it.
    void TakeConverted(std::size_t index) { converted_[index % count_].Take(); }
    void TakeFreeToFill() { free_.Take(); }
    // `block` is done with, and ends the run when `endsRun`: on to the
    // showing stage, or free again when the writing stage has shown it.
    void GiveWritten(Block& block, bool endsRun, bool toShowingStage) {
        if (endsRun) stopped_ = true;
        if (toShowingStage) {
            block.endsRun = endsRun;
            written_.Give();
        } else {
            free_.Give();
        }
    }

    // The showing stage.
    void TakeWritten() { written_.Take(); }
    void GiveShown() { free_.Give(); }

private:
    std::size_t count_;
    Handoff free_;
    Handoff turn_{1};
    // The reading threads' own, only touched by the one whose turn it is.
    std::size_t nextToRead_ = 0;
    bool readingEnded_ = false;
    // One a place in the ring.
    std::array<Handoff, BlockRing::kMostBlocks> converted_;
    Handoff written_;
    std::atomic<bool> stopped_ = false;  // the writing stage has stopped
};
