/*
 * Resolves a path to an open directory and a last name, following by hand the links that name
 * leads through. Each round of the loop in PlaceOf opens the current name without following it; a
 * link's target is then split by Enter into the next directory and name. The walk ends at
 * something that is not a link, at a missing name, or at a failure.
 */
#include "platform/linux/file_place.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/linux/sticky_directory_rules.h"
#include "platform/posix/file_stat.h"
#include "platform/posix/system_call.h"

namespace {

constexpr int kMostLinks = 40;  // as many as the kernel follows in one path

std::string DirectoryOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// Without a slash, npos + 1 wraps to 0 and the whole path is the name; "a/" gives an empty one.
std::string BaseOf(std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); }

// Opens `path`'s directory, relative to `from` (or to the working directory).
FilePlace Enter(int from, std::string_view path) {
    return {.directory = FileHandle(RetryInterrupted([&] {
                return ::openat(from, DirectoryOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            })),
            .name = BaseOf(path),
            .exists = false,
            .failure = std::nullopt};
}

FilePlace Failed(std::string_view call, int error) {
    FilePlace place;
    place.failure = SystemFailure{call, error};
    return place;
}

}  // namespace

FilePlace PlaceOf(const std::string& path) {
    FilePlace place = Enter(AT_FDCWD, path);
    // Forty links take forty-one rounds, the last to look at what the fortieth leads to; a link
    // found there ends in ELOOP.
    for (int link = 0; link <= kMostLinks; ++link) {
        if (!place.directory) return Failed("openat", errno);
        if (place.name.empty()) return Failed("PlaceOf", EISDIR);  // a path that ends in a slash
        // Borrowed from `place`, which is replaced only after Enter has used it to open the next
        // directory.
        const int dir = place.directory.get();
        const FileHandle found(RetryInterrupted(
            [&] { return ::openat(dir, place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
        if (!found) {
            if (errno != ENOENT) return Failed("openat", errno);
            return place;
        }
        const std::optional<struct stat> status = StatusOf(found.get());
        if (!status) return Failed("fstat", errno);
        if (!S_ISLNK(status->st_mode)) {
            place.exists = true;
            return place;
        }
        const std::optional<struct stat> directory = StatusOf(dir);
        if (!directory) return Failed("fstat", errno);
        if (!MayFollowLink(*directory, *status)) return Failed("MayFollowLink", EACCES);
        std::array<char, PATH_MAX> target;
        // The empty path reads the very link that `found` holds, not whatever has its name by now.
        const ssize_t length =
            RetryInterrupted([&] { return ::readlinkat(found.get(), "", target.data(), target.size()); });
        if (length < 0) return Failed("readlinkat", errno);
        if (length == 0) return Failed("readlinkat", ENOENT);  // a link to nothing, as the kernel takes it
        // readlinkat cuts a long target short without an error, so a full buffer may hold only
        // part of one.
        if (static_cast<std::size_t>(length) == target.size()) return Failed("readlinkat", ENAMETOOLONG);
        // A relative target starts from the link's own directory; openat
        // takes an absolute one as it is.
        place = Enter(dir, std::string_view(target.data(), static_cast<std::size_t>(length)));
    }
    return Failed("PlaceOf", ELOOP);
}
