#pragma once

#include <sys/stat.h>

#include <optional>

// Whether the file behind `fd` (which may be an O_PATH descriptor) is
// append-only or immutable (chattr +a, +i), which binds even root: such a
// file cannot be replaced, and such a directory cannot lose a name. Empty
// when it cannot be told, errno then statx's.
std::optional<bool> IsAppendOnlyOrImmutable(int fd);

// How giving a new file what guards an old one went.
enum class Guarding {
    Done,
    // The old file's guards cannot be read, or the new file may not be given
    // one of them: only the old file itself can keep them.
    Refused,
    Failed,  // errno is the failed call's
};

// Whether `error` is a refusal of a change to a file's owner, mode or
// attributes, where a plain write into the file would still be allowed.
bool IsRefusal(int error);

// Gives the new file `to` what decides who may read and write the old file
// `from`, looked at now: its owner and group, its access ACL and any other
// access control list of the file system, the other extended attributes,
// and its permission bits. A file capability is never copied, since the
// new text is not the one it was granted to. An ACL that the new file took
// from its directory's default, where the old file had none, is removed.
//
// Where the file system takes an owner or group without giving it (a FUSE
// view that ignores chown), the new file gets no set-user-ID or
// set-group-ID bit, and its group no more than the old file let others do.
Guarding KeepWhoMayReadAndWrite(int from, int to);
