#pragma once

#include <bit>
#include <concepts>
#include <limits>

// The echo's rule said on the bit masks of a vector kernel's steps, where
// bit i stands for byte i of a step: which bytes to show, and whether the
// line open after the last step has shown text. Every LF follows its CR in
// the text (EchoLines asks for that), so the CR before each LF is dropped,
// and so is an LF whose line is empty: one two bytes after an LF.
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

    // After at least one step: the line open after it has text unless it is
    // empty or only the CR of the LF that comes next.
    bool LineHasText() const {
        if (lineFeedsBefore_ == 0) return true;
        const int lastLineFeed = kLast - std::countl_zero(lineFeedsBefore_);
        return lastLineFeed < (nextIsLineFeed_ ? kLast - 1 : kLast);
    }

private:
    static constexpr int kLast = std::numeric_limits<Mask>::digits - 1;
    static constexpr Mask kLastBit = Mask{1} << kLast;

    Mask lineFeedsBefore_;  // the LFs of the step before
    bool nextIsLineFeed_ = false;
};
