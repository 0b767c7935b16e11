#pragma once

#include <sys/stat.h>

#include <optional>

// Whether the file behind `fd` (which may be an O_PATH descriptor) is
// append-only or immutable (chattr +a, +i), which binds even root: such a
// file cannot be replaced, and such a directory cannot lose a name. Empty
// when it cannot be told.
std::optional<bool> IsAppendOnlyOrImmutable(int fd);

// Gives the new file `to` what decides who may read and write the old file
// `from`, whose status is `old`: its access ACL and any other access
// control list of the file system (which must be kept, or the run fails),
// the other extended attributes that the user may set, and its permission
// bits. The owner and group must be set already. A file capability is
// never copied, since the new text is not the one it was granted to. An
// ACL that the new file took from its directory's default, where the old
// file had none, is removed. False on failure.
bool KeepWhoMayReadAndWrite(int from, int to, const struct stat& old);
