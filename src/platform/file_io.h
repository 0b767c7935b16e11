#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/file_handle.h"
#include "platform/file_name.h"
#include "platform/file_status.h"
#include "platform/system_failure.h"

// Whether `name` can name a file at all. Windows takes a colon past the
// drive letter for an NTFS stream's, which is no name of a file.
bool CanNameAFile(const FileName& name);

// An existing file opened for reading, and what file it is; or, with no
// file, why it could not be opened as one.
struct InputFile {
    FileHandle file;
    FileStatus status;
    std::optional<SystemFailure> failure;
};
InputFile OpenForReading(const FileName& name);

// What file `name` is, looked at without opening it for reading, as an
// input that cannot be read may still be standard output. Empty when it
// cannot be looked at.
std::optional<FileStatus> StatusOfName(const FileName& name);

// Reads up to buffer.size() bytes; 0 at the end of the file.
ReadCount ReadSome(const FileHandle& file, std::span<char> buffer);

// Writes all of `bytes`, however many calls that takes.
Outcome WriteAll(const FileHandle& file, std::span<const char> bytes);
