#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <span>

// Where each thread of the pipeline spends its time. Only the benchmark's
// build (TOVRUN_STAGE_TIMINGS) keeps the clocks and prints their sums to
// standard error at the end of the run; in every other build they are
// empty and cost nothing.
enum class Activity : std::size_t { Read, Convert, Write, Echo, Wait };

#ifdef TOVRUN_STAGE_TIMINGS

class StageClock {
public:
    explicit StageClock(const char* stage) : stage_(stage) {}

    // Counts the time since the last count (or since the clock was made) as `activity`.
    void Count(Activity activity) {
        const Clock::time_point now = Clock::now();
        spent_[static_cast<std::size_t>(activity)] += now - since_;
        since_ = now;
    }

    // The run's time, from the making of the first clock, and each stage's.
    static void Print(std::span<const StageClock> clocks) {
        static constexpr const char* kNames[] = {"read", "convert", "write", "echo", "wait"};
        std::fprintf(stderr, "stage timings (ms): run %.1f", Milliseconds(Clock::now() - clocks.front().made_));
        for (const StageClock& clock : clocks) {
            std::fprintf(stderr, " | %s", clock.stage_);
            for (std::size_t activity = 0; activity < std::size(kNames); ++activity) {
                if (clock.spent_[activity] != Clock::duration::zero()) {
                    std::fprintf(stderr, " %s %.1f", kNames[activity], Milliseconds(clock.spent_[activity]));
                }
            }
        }
        std::fprintf(stderr, "\n");
    }

private:
    using Clock = std::chrono::steady_clock;
    static double Milliseconds(Clock::duration time) { return std::chrono::duration<double, std::milli>(time).count(); }

    const char* stage_;
    Clock::time_point made_ = Clock::now();
    Clock::time_point since_ = made_;
    std::array<Clock::duration, 5> spent_{};
};

#else

class StageClock {
public:
    explicit StageClock(const char*) {}
    void Count(Activity) {}
    static void Print(std::span<const StageClock>) {}
};

#endif
