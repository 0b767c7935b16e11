#pragma once

#include <cstdint>

// Which file a name or a handle leads to, however it was named: the device
// and inode number on POSIX systems, the volume serial number and file ID
// on Windows (128 bits, as ReFS has them; NTFS uses the low 64).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t fileHigh = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What the run needs to know of an open file.
struct FileStatus {
    FileIdentity identity;
    bool regular = false;   // a file on a disk, not a device, a pipe or a terminal
    std::int64_t size = 0;  // of a regular file
};

inline bool IsSameFile(const FileStatus& a, const FileStatus& b) { return a.identity == b.identity; }
