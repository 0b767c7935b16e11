#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The system call that failed (or the tool's own step, where that is made
// of several, or a check of its own that refused), and the error it gave:
// errno on POSIX systems, GetLastError's code on Windows. A check of the
// tool's own gives the error the system gives for what it refuses
// (MayOpenAsOutput: EACCES), or 0 where there is none (IsSameFile); 0 also
// for a call that succeeded but did nothing, as a write that takes no
// byte, and for a step of several that found no memory
// (BlockPipeline::Allocate). For the tests and for debugging: the tool's
// exit codes are made from which of its steps failed, not from these.
struct SystemFailure {
    std::string_view call;  // "write", "WriteFile", "StatusOf"
    int error = 0;
    bool operator==(const SystemFailure&) const = default;
};

// A step that succeeded, or the failure that stopped it. True for success.
class [[nodiscard]] Outcome {
public:
    Outcome() = default;
    Outcome(SystemFailure failure) : failure_(failure) {}  // a failed one

    explicit operator bool() const { return !failure_; }
    // Of a failed outcome only.
    const SystemFailure& failure() const { return *failure_; }

private:
    std::optional<SystemFailure> failure_;
};

// The bytes a read gave, 0 at the end of the file; or why it failed.
class [[nodiscard]] ReadCount {
public:
    ReadCount(std::size_t bytes) : bytes_(bytes) {}
    ReadCount(SystemFailure failure) : failure_(failure) {}

    explicit operator bool() const { return !failure_; }
    // Of a read that succeeded only.
    std::size_t operator*() const { return bytes_; }
    // Of a failed read only.
    const SystemFailure& failure() const { return *failure_; }

private:
    std::size_t bytes_ = 0;
    std::optional<SystemFailure> failure_;
};
