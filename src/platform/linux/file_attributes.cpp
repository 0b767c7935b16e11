#include "platform/linux/file_attributes.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/posix/file_stat.h"
#include "platform/posix/system_call.h"

namespace {

constexpr std::string_view kAccessAcl = "system.posix_acl_access";
constexpr std::string_view kCapability = "security.capability";

// Reads what `get` fills (a list of names or a value) whole, asking for its
// size first; the attribute may grow in between, and is then asked again.
template <typename Get>
std::optional<std::string> ReadWhole(Get get) {
    for (;;) {
        const ssize_t size = RetryInterrupted([&] { return get(nullptr, 0); });
        if (size <= 0) return size == 0 ? std::optional<std::string>(std::string()) : std::nullopt;
        std::string bytes(static_cast<std::size_t>(size), '\0');
        const ssize_t got = RetryInterrupted([&] { return get(bytes.data(), bytes.size()); });
        if (got >= 0) {
            bytes.resize(static_cast<std::size_t>(got));
            return bytes;
        }
        if (errno != ERANGE) return std::nullopt;
    }
}

// A failed call's outcome: a refusal, or a failure of the run.
Guarding Refused() { return IsRefusal(errno) ? Guarding::Refused : Guarding::Failed; }

Guarding CopyAttribute(int from, int to, const char* name) {
    const std::optional<std::string> value =
        ReadWhole([&](char* into, std::size_t size) { return ::fgetxattr(from, name, into, size); });
    if (!value) return Refused();
    if (RetryInterrupted([&] { return ::fsetxattr(to, name, value->data(), value->size(), 0); }) != 0) return Refused();
    return Guarding::Done;
}

// The ACL first, whose entries and mask then say who else may; none taken
// from the directory where the old file had none.
Guarding CopyAttributes(int from, int to) {
    const std::optional<std::string> names =
        ReadWhole([&](char* into, std::size_t size) { return ::flistxattr(from, into, size); });
    if (!names) return Refused();
    bool hadAccessAcl = false;
    for (std::size_t at = 0; at < names->size();) {
        const std::string_view name(names->data() + at);
        at += name.size() + 1;
        if (name == kCapability) continue;
        hadAccessAcl = hadAccessAcl || name == kAccessAcl;
        if (const Guarding copied = CopyAttribute(from, to, name.data()); copied != Guarding::Done) return copied;
    }
    if (!hadAccessAcl && RetryInterrupted([&] { return ::fremovexattr(to, kAccessAcl.data()); }) != 0 &&
        errno != ENODATA && errno != EOPNOTSUPP) {
        return Refused();
    }
    return Guarding::Done;
}

// The old permission bits, less what the new file's owner and group (`got`)
// would gain where they are not the old ones (`old`).
mode_t ModeFor(const struct stat& old, const struct stat& got) {
    mode_t mode = old.st_mode & 07777;
    if (got.st_uid != old.st_uid || got.st_gid != old.st_gid) mode &= ~mode_t{S_ISUID | S_ISGID};
    if (got.st_gid != old.st_gid) mode &= ~mode_t{S_IRWXG} | ((mode & S_IRWXO) << 3);
    return mode;
}

}  // namespace

bool IsRefusal(int error) {
    // ENOTSUP is EOPNOTSUPP on Linux.
    return error == EPERM || error == EACCES || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

std::optional<bool> IsAppendOnlyOrImmutable(int fd) {
    struct statx status {};
    if (RetryInterrupted([&] { return ::statx(fd, "", AT_EMPTY_PATH, 0, &status); }) != 0) return std::nullopt;
    return (status.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
}

Guarding KeepWhoMayReadAndWrite(int from, int to) {
    // Until the end the new file lets only its owner in. Its owner and group
    // come first, since changing them clears the set-ID bits; the
    // permission bits last: they agree with the ACL (with one, the group
    // bits are its mask), and only they carry the set-ID and sticky bits.
    const std::optional<struct stat> old = StatusOf(from);
    if (!old) return Guarding::Failed;
    if (RetryInterrupted([&] { return ::fchown(to, old->st_uid, old->st_gid); }) != 0) return Refused();
    const std::optional<struct stat> got = StatusOf(to);
    if (!got) return Guarding::Failed;
    if (const Guarding copied = CopyAttributes(from, to); copied != Guarding::Done) return copied;
    if (RetryInterrupted([&] { return ::fchmod(to, ModeFor(*old, *got)); }) != 0) return Refused();
    return Guarding::Done;
}
