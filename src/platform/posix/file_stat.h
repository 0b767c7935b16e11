#pragma once

#include <sys/stat.h>

#include <optional>

#include "platform/file_status.h"

// The file behind a descriptor; empty when it cannot be examined.
std::optional<struct stat> StatusOf(int fd);

// Whether the two are one file, however it was named.
bool IsSameFile(const struct stat& a, const struct stat& b);

// What the run is told of the file.
FileStatus FileStatusOf(const struct stat& status);
