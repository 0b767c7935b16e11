#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

#include "platform/semaphore.h"
#include "run/block_ring.h"

// The blocks that one stage has handed to the next and the next has not
// yet taken; one stage gives, one takes. A stage that finds none waits
// awake for a short while before it sleeps: woken from sleep, a thread
// starts late, and the scheduler puts it near the thread that woke it.
// A block takes about as long as the spin, so a stage waiting for the
// other's block most often gets it awake; on a busy machine a wait costs
// at most the spin. The pipeline starts no more threads than the process
// has processors, so a spinning stage keeps no other stage from running.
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

// How the pipeline's stages hand its blocks round; every step of it is here.
//
//     free --reading--> converted --writing--> written --showing--> free
//
// Every stage takes the blocks in the order of their index, so a handoff
// only counts them: the one a stage takes is always its next in the ring.
// - The reading stage takes a free block, fills it with the tail of the
//   block before and the next text converted (under -verbose, with the
//   echo of what of it goes out now), and gives it on. It stops
//   after the last block or one whose read failed, or when the free block
//   it takes comes after the writing stage has stopped.
// - The writing stage takes that block, writes what of it is ready, and
//   gives it on; with the block it stops at, at the end
//   or early, it marks the run stopped before the block can be free again,
//   so that the reading stage, should it take a free block, sees it.
// - The showing stage takes that block, shows its echo if its text was
//   written, and gives it free. It stops after the block the run stopped at.
// A stage with no thread of its own (none was asked for, or none could be
// had) has its work done in turn by the writing stage, which then takes
// free blocks itself, or gives them free itself.
//
// The tail of a block (less than a page) is copied into the next block by
// the reading stage while the writing stage may still be writing the
// block's first part: both only read the block. Its place in the ring is
// filled again only once the block has gone all the way round.
class BlockHandoffs {
public:
    explicit BlockHandoffs(std::size_t blocks) : free_(static_cast<std::ptrdiff_t>(blocks)) {}

    // The reading stage: whether the block it takes is to be filled.
    bool TakeFreeToRead() {
        free_.Take();
        return !stopped_;
    }
    void GiveConverted() { converted_.Give(); }

    // The writing stage, which fills the blocks itself when no reading
    // stage runs beside it.
    void TakeConverted() { converted_.Take(); }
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
    Handoff free_;
    Handoff converted_{0};
    Handoff written_{0};
    std::atomic<bool> stopped_ = false;  // the writing stage has stopped
};
