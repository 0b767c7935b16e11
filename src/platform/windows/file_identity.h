#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/file_status.h"

// What an open file is. A file on a disk is known by its volume serial
// number and file ID, which a hard link or another spelling of its path
// share; a device, a pipe or a console has neither, and is only ever itself.
// Empty when the file cannot be examined.
std::optional<FileStatus> StatusOf(HANDLE file);

// What file on a disk `name` (a native name) is, opened only to look at it,
// which neither sharing nor a read-only attribute refuses. Empty for
// anything but a file on a disk.
std::optional<FileStatus> StatusOfHeld(const std::wstring& name);
