#pragma once

#include <optional>
#include <string>

#include "platform/file_handle.h"
#include "platform/system_failure.h"

// A name that must not outlive the run: armed for removal on a signal while
// it is held, and removed when it goes, if that has not been done already.
class NameToRemove {
public:
    NameToRemove() = default;
    // Takes a name in `directory` that is armed already (UnderAFreshName).
    NameToRemove(FileHandle directory, std::string name);
    ~NameToRemove() { Remove(); }
    NameToRemove& operator=(NameToRemove&& other) noexcept;

    // Removes the name; false when it is still there.
    bool Remove();

private:
    FileHandle directory_;
    std::string name_;
};

// A file with no name, open for reading and writing, that holds a text until
// it is complete: in $TMPDIR (or /tmp), or where that cannot be had, in the
// directory `fallback` (none when it is -1). Only this process can reach it,
// and it is gone once closed. With no file, when neither place has room for
// it: the call that failed in the last place tried.
//
// Where the file system cannot make a file with no name, it is made under a
// fresh name, removed at once; should that removal fail, `leftover` holds
// the name, to remove it later.
struct StagingFile {
    FileHandle file;
    std::optional<SystemFailure> failure;
};
StagingFile OpenStagingFile(int fallback, NameToRemove& leftover);
