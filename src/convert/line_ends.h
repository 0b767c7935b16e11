#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <limits>
#include <string_view>

// The line-end rule, for the converting kernels and the echoing ones alike:
// once for the kernels that take text a line at a time, and once on the bit
// masks of a vector kernel's steps, where bit i stands for byte i of a step.

// Whether the LF at `lineFeed` in `text` has a CR just before it; `afterCr`
// tells whether the byte before `text` is one. Converting, an LF without
// gets one; echoing converted text, the CR belongs to the line end.
constexpr bool CrBefore(std::string_view text, std::size_t lineFeed, bool afterCr) {
    return lineFeed == 0 ? afterCr : text[lineFeed - 1] == '\r';
}

// Converting: an LF is bare when the byte just before it is not a CR, and
// gets one. What the last step ended in carries over to the next.
template <std::unsigned_integral Mask>
class BareLineFeeds {
public:
    // `afterCr`: the byte before the first step is a CR.
    explicit BareLineFeeds(bool afterCr) : crBefore_(afterCr ? 1 : 0) {}

    // The bare LFs of the next step, from its LFs and CRs.
    Mask Of(Mask lineFeeds, Mask carriageReturns) const {
        return static_cast<Mask>(lineFeeds & ~(carriageReturns << 1 | crBefore_));
    }
    // Moves past a step with these CRs.
    void Pass(Mask carriageReturns) { crBefore_ = carriageReturns >> kLast; }
    // Moves past the first `count` bytes of a step (1 to all of them).
    void PassFirst(Mask carriageReturns, std::size_t count) { crBefore_ = carriageReturns >> (count - 1) & 1; }

    // Whether the byte before the next step is a CR.
    bool AfterCr() const { return crBefore_ != 0; }

private:
    static constexpr int kLast = std::numeric_limits<Mask>::digits - 1;

    Mask crBefore_;  // bit 0: the byte before the next step is a CR
};

// Echoing converted text, where every LF follows its CR (EchoLines asks for
// that): the CR before each LF ends a line and does not show, nor does an
// LF whose line is empty (one two bytes after an LF). Also tells whether
// the line open after the last step has shown text.
template <std::unsigned_integral Mask>
class EchoStepMasks {
public:
    // An empty line open at the start counts as an LF just before it.
    explicit EchoStepMasks(bool lineHasText) : lineFeedsBefore_(lineHasText ? 0 : kLastBit) {}

    // The bytes of the next step to show, from its LFs and whether the byte
    // after the step is an LF.
    Mask Kept(Mask lineFeeds, bool nextIsLineFeed) {
        const Mask lineEndCrs = lineFeeds >> 1 | (nextIsLineFeed ? kLastBit : 0);
        const Mask emptyLineFeeds = lineFeeds & (lineFeeds << 2 | lineFeedsBefore_ >> (kLast - 1));
        lineFeedsBefore_ = lineFeeds;
        nextIsLineFeed_ = nextIsLineFeed;
        return static_cast<Mask>(~(lineEndCrs | emptyLineFeeds));
    }

    // After at least one step, of `stepBytes` bytes (fewer for a last step
    // that is not whole): the line open after it has text unless it is empty
    // or only the CR of the LF that comes next.
    bool LineHasText(std::size_t stepBytes = kLast + 1) const {
        if (lineFeedsBefore_ == 0) return true;
        const int lastLineFeed = kLast - std::countl_zero(lineFeedsBefore_);
        const int lastByte = static_cast<int>(stepBytes) - 1;
        return lastLineFeed < (nextIsLineFeed_ ? lastByte - 1 : lastByte);
    }

private:
    static constexpr int kLast = std::numeric_limits<Mask>::digits - 1;
    static constexpr Mask kLastBit = Mask{1} << kLast;

    Mask lineFeedsBefore_;  // the LFs of the step before
    bool nextIsLineFeed_ = false;
};
