#pragma once

#include <cstdint>

#include "platform/file_handle.h"
#include "platform/system_failure.h"

// Writes the `size` bytes at the start of `text`, a complete text in a
// regular file open for reading, over the regular file `target`, which keeps
// its inode: every hard link, the owner, mode, ACL and attributes stay.
//
// Before any old byte is overwritten, it proves that the new text fits: the
// file size limit, the blocks (held with fallocate, or where the file system
// has none, taken by writing the part past the old end first, or counted
// where it refuses that), and on a copy-on-write file system free space for
// twice the text. When that fails, the old text is as it was and the room
// taken is given back. The signals that would end the run wait until it is
// done. Only a failure during the copy itself (an I/O error, a crash,
// SIGKILL) can leave the text torn. A failure names its call; one of the
// tool's own limits names the limit (RLIMIT_FSIZE, or fstatfs for too
// little free room).
Outcome OverwriteInPlace(const FileHandle& target, const FileHandle& text, std::int64_t size);
