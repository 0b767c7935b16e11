#include "platform/posix/file_attributes.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string>
#include <string_view>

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

// The extended attributes' names, each ended by a zero byte; empty where
// the file system has none.
std::optional<std::string> AttributeNames(int fd) {
    std::optional<std::string> names = ReadWhole([&](char* to, std::size_t size) { return ::flistxattr(fd, to, size); });
    if (!names && (errno == ENOTSUP || errno == ENOSYS)) return std::string();
    return names;
}

bool CopyAttribute(int from, int to, const char* name) {
    const std::optional<std::string> value =
        ReadWhole([&](char* into, std::size_t size) { return ::fgetxattr(from, name, into, size); });
    if (!value) return false;
    return RetryInterrupted([&] { return ::fsetxattr(to, name, value->data(), value->size(), 0); }) == 0;
}

// Attributes in the system namespace are the file system's access control
// lists: without them the permission bits alone could let more in.
bool MustBeKept(std::string_view name) { return name.starts_with("system."); }

}  // namespace

std::optional<bool> IsAppendOnlyOrImmutable(int fd) {
    struct statx status {};
    if (RetryInterrupted([&] { return ::statx(fd, "", AT_EMPTY_PATH, 0, &status); }) != 0) return std::nullopt;
    return (status.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
}

bool KeepWhoMayReadAndWrite(int from, int to, const struct stat& old) {
    // Until the end the new file lets only its owner in: the ACL first,
    // whose entries and mask then say who else may, and the permission bits
    // last. Those agree with the ACL (with one, the group bits are its
    // mask), and only they carry the set-user-ID, set-group-ID and sticky bits.
    const std::optional<std::string> names = AttributeNames(from);
    if (!names) return false;
    bool hadAccessAcl = false;
    for (std::size_t at = 0; at < names->size();) {
        const std::string_view name(names->data() + at);
        at += name.size() + 1;
        if (name == kCapability) continue;
        hadAccessAcl = hadAccessAcl || name == kAccessAcl;
        // The others are what the user may set; those refused are left out.
        if (!CopyAttribute(from, to, name.data()) && MustBeKept(name)) return false;
    }
    if (!hadAccessAcl && RetryInterrupted([&] { return ::fremovexattr(to, kAccessAcl.data()); }) != 0 &&
        errno != ENODATA && errno != ENOTSUP) {
        return false;
    }
    return RetryInterrupted([&] { return ::fchmod(to, old.st_mode & 07777); }) == 0;
}
