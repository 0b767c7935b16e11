#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "platform/unique_fd.h"

// Opens an existing file for reading. Empty when it cannot be opened as a file.
UniqueFd OpenForReading(const std::string& name);

// Opens a file for writing, creating it when absent but never emptying it:
// the caller first makes sure it is not the input, then calls EmptyFile.
UniqueFd OpenForWriting(const std::string& name);

// Whether the two descriptors are one file, however it was named. Empty when
// either cannot be examined.
std::optional<bool> SameFile(const UniqueFd& a, const UniqueFd& b);

// Truncates a regular file to nothing; leaves devices and pipes, which cannot
// be truncated, alone. False on failure.
bool EmptyFile(const UniqueFd& file);

// Reads up to buffer.size() bytes; 0 at the end of the file, empty on failure.
std::optional<std::size_t> ReadSome(const UniqueFd& file, std::span<char> buffer);

// Writes all of `bytes`, however many calls that takes. False on failure.
bool WriteAll(const UniqueFd& file, std::span<const char> bytes);
