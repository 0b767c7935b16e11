#pragma once

#include <array>

// The kernel's protections in world-writable sticky directories
// (fs.protected_symlinks, protected_fifos and protected_regular), set for a
// test and put back after it, even when the test is killed (as ctest's
// timeout kills it, with SIGKILL): a guard process, started here, holds the
// values they had and puts them back when the test ends, however it ends.
// Tests in other processes set them too; a lock on one of the settings' own
// files (no one can make or replace it; anyone who may read it may hold the
// lock, but that only makes a test wait), held until the guard has put them
// back, lets one test at a time hold them.
class KernelProtections {
public:
    // protected_symlinks, protected_fifos and protected_regular, in that order.
    using Values = std::array<int, 3>;

    // Waits for any other test that holds them.
    KernelProtections();
    // Returns once the guard has put them back.
    ~KernelProtections();
    KernelProtections(const KernelProtections&) = delete;
    KernelProtections& operator=(const KernelProtections&) = delete;

    // Whether they can be set here and are guarded.
    bool usable() const { return toGuard_ >= 0; }
    bool Set(const Values& values);

    // What they are now; -1 for one that cannot be read.
    static Values Current();

private:
    int toGuard_ = -1;    // closed: the test is over, for whatever reason
    int fromGuard_ = -1;  // at its end, the guard has put them back and ended
};
