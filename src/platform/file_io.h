#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "platform/unique_fd.h"

// Opens an existing file for reading, and tells what file it is in
// `status`. Empty when it cannot be opened as a file.
UniqueFd OpenForReading(const std::string& name, struct stat& status);

// The file behind a descriptor; empty when it cannot be examined.
std::optional<struct stat> StatusOf(int fd);

// Whether the two are one file, however it was named.
bool IsSameFile(const struct stat& a, const struct stat& b);

// Reads up to buffer.size() bytes; 0 at the end of the file, empty on failure.
std::optional<std::size_t> ReadSome(const UniqueFd& file, std::span<char> buffer);

// Writes all of `bytes`, however many calls that takes, waiting on a
// descriptor in non-blocking mode until it takes more. False on failure.
bool WriteAll(const UniqueFd& file, std::span<const char> bytes);
