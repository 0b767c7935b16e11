#pragma once

#include <windows.h>

#include <memory>
#include <optional>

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
    struct LocalFreer {
        void operator()(void* memory) const { ::LocalFree(memory); }
    };

    std::unique_ptr<void, LocalFreer> descriptor_;
    SECURITY_ATTRIBUTES attributes_{};
};
