#pragma once

#include <optional>
#include <string>

#include "platform/file_handle.h"
#include "platform/system_failure.h"

// Where a file's name sits: the directory that holds it, and the name there.
struct FilePlace {
    FileHandle directory;  // opened with O_PATH: good for the *at calls, not for reading
    std::string name;
    bool exists = false;  // whether a file has that name now
    std::optional<SystemFailure> failure;  // why the place is not known; then the rest is empty
};

// Follows `path` through the symbolic links of its last part to the place
// of the file they lead to, which need not exist yet. Every directory on
// the way is opened by the kernel, with the checks it makes on any path;
// each link is held open while it is read and judged, so that it cannot
// be swapped for another, and is followed only where the kernel would
// follow it (fs.protected_symlinks). Fails when a link is refused, cannot
// be read, or a directory cannot be opened.
FilePlace PlaceOf(const std::string& path);
