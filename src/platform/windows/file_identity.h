#pragma once

#include <windows.h>

#include <optional>

#include "platform/file_status.h"

// What an open file is. A file on a disk is known by its volume serial
// number and file ID, which a hard link or another spelling of its path
// share; a device, a pipe or a console has neither, and is only ever itself.
// Empty when the file cannot be examined.
std::optional<FileStatus> StatusOf(HANDLE file);
