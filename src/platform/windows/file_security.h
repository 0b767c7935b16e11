#pragma once

#include <windows.h>

#include <memory>
#include <optional>

// Frees what the security functions allocate with LocalAlloc.
struct LocalFreer {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

// Whether `file` (opened with READ_CONTROL) is owned by the user who runs
// the tool, or by the owner that the process's token gives what it makes
// (Administrators, for an elevated one); empty when that cannot be read.
// A new file in place of another's would be the runner's, with the owner's
// right to change who may use it.
std::optional<bool> IsOwnedByThisUser(HANDLE file);

// The access control list of an old output, which the new file that
// replaces it is made with: its own entries, and whether it takes those of
// its directory, which the new file, made in the same directory, then takes
// the same. Made with what its directory gives every new file, the new file
// could let in, from its making until the text is in, someone the old one
// kept out, who could keep it open past the move.
class KeptAccess {
public:
    // Of `file`, opened with READ_CONTROL; empty on failure.
    static std::optional<KeptAccess> Of(HANDLE file);

    // For CreateFileW.
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    std::unique_ptr<void, LocalFreer> descriptor_;
    SECURITY_ATTRIBUTES attributes_{};
};
