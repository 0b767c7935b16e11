#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "platform/system_failure.h"

enum class Renaming {
    Done,
    TargetHeld,  // another program holds the file of that name open; nothing changed
    Failed,      // nothing changed
};

// How a rename went, and for one that failed, the NT call's status as the
// Win32 error it maps to.
struct Renamed {
    Renaming renaming = Renaming::Failed;
    std::optional<SystemFailure> failure;
};

// Gives the open `file` (opened with DELETE) the name `name` in the
// directory that `directory` is open on, in place of the file that has that
// name. Named relative to the directory's handle, the move needs no full
// path: neither one longer than MAX_PATH, nor a drive letter for the volume.
//
// POSIX semantics first, as NTFS has them since Windows 10 1709: the old
// file goes whoever holds it open, as long as they let it be deleted. Where
// the system or the file system lacks them (older Windows, FAT32, many
// network shares, Wine), the plain rename, which any other handle on the old
// file refuses; a sharing violation, which a moment may clear, is retried.
Renamed RenameInto(HANDLE file, HANDLE directory, std::wstring_view name);
