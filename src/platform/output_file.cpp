#include "platform/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/file_io.h"
#include "platform/removal_on_signal.h"
#include "platform/system_call.h"

namespace {

constexpr int kMostLinks = 40;  // as many as the kernel follows in one path
constexpr int kNameAttempts = 100;

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Follows `name` through symbolic links to the path of the file they lead
// to, which need not exist yet. Empty when the links cannot be followed.
std::optional<std::string> FollowLinks(std::string name) {
    for (int link = 0; link < kMostLinks; ++link) {
        struct stat status {};
        if (RetryInterrupted([&] { return ::lstat(name.c_str(), &status); }) != 0) {
            if (errno == ENOENT) return name;
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode)) return name;

        std::array<char, PATH_MAX> target;
        const ssize_t length = RetryInterrupted([&] { return ::readlink(name.c_str(), target.data(), target.size()); });
        if (length <= 0 || static_cast<std::size_t>(length) == target.size()) return std::nullopt;
        const std::string_view to(target.data(), static_cast<std::size_t>(length));
        name = to.starts_with('/') ? std::string(to) : DirectoryOf(name) + "/" + std::string(to);
    }
    return std::nullopt;
}

// A hidden name beside the output that no other run uses: the process
// number tells runs apart, the attempt a leftover from an earlier one.
std::string TemporaryName(int attempt) {
    return ".tovrun-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

// Gives a file a fresh temporary name with `make`, which returns 0 or -1
// with errno set; a name that is taken is passed over. Puts the name, armed
// for removal on a signal, into `name`; returns 0 or the errno that stopped it.
template <typename Make>
int UnderFreshName(int directory, Make make, std::string& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = TemporaryName(attempt);
        int error = 0;
        {
            const SignalsHeld held;
            if (RetryInterrupted([&] { return make(candidate); }) == 0) {
                RemoveOnSignal(directory, candidate.c_str());
                name = std::move(candidate);
                return 0;
            }
            error = errno;
        }
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

}  // namespace

OutputFile::~OutputFile() {
    if (temporaryName_.empty()) return;
    // The run has failed already; if the new file cannot be removed either,
    // there is nothing more to report it with.
    const SignalsHeld held;
    ::unlinkat(directory_.get(), temporaryName_.c_str(), 0);
    KeepOnSignal();
}

OutputFile::Opening OutputFile::Open(const std::string& name, const struct stat& input) {
    const std::optional<std::string> path = FollowLinks(name);
    if (!path) return Opening::CannotOpen;
    struct stat existing {};
    const bool exists = RetryInterrupted([&] { return ::stat(path->c_str(), &existing); }) == 0;
    if (!exists && errno != ENOENT) return Opening::CannotOpen;

    if (exists) {
        if (IsSameFile(existing, input)) return Opening::IsTheInput;
        if (!S_ISREG(existing.st_mode)) return OpenInPlace(*path, input);
        // The user must be allowed to change the output, not only its directory.
        if (RetryInterrupted([&] { return ::faccessat(AT_FDCWD, path->c_str(), W_OK, AT_EACCESS); }) != 0) {
            return Opening::CannotOpen;
        }
        replaced_ = existing;
    }

    directory_ = UniqueFd(RetryInterrupted(
        [&] { return ::open(DirectoryOf(*path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (!directory_) return Opening::CannotOpen;
    name_ = BaseOf(*path);
    // Until it is complete, only the user may read the text meant for an
    // existing output; a new output is made as any new file is.
    const int error = CreateNew(exists ? 0600 : 0666);
    if (error == 0) return Opening::Ready;
    // No new file can be made beside it: the output is still writable in place.
    if (exists && (error == EACCES || error == EPERM)) return OpenInPlace(*path, input);
    return Opening::CannotOpen;
}

OutputFile::Opening OutputFile::OpenInPlace(const std::string& path, const struct stat& input) {
    inPlace_ = true;
    file_ = UniqueFd(RetryInterrupted([&] { return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); }));
    if (!file_) return Opening::CannotOpen;
    // Looked at again through the open file: the name may lead elsewhere now.
    const std::optional<struct stat> opened = StatusOf(file_.get());
    if (!opened) return Opening::CannotOpen;
    if (IsSameFile(*opened, input)) return Opening::IsTheInput;
    regularFile_ = S_ISREG(opened->st_mode);
    // Devices and FIFOs cannot be emptied, and need not be.
    if (regularFile_ && RetryInterrupted([&] { return ::ftruncate(file_.get(), 0); }) != 0) {
        return Opening::CannotEmpty;
    }
    return Opening::Ready;
}

std::string OutputFile::ProcPath() const { return "/proc/self/fd/" + std::to_string(file_.get()); }

int OutputFile::CreateNew(mode_t mode) {
    // Where the file system has it, a file with no name, which vanishes if
    // the process dies before it is linked in. It is linked in through
    // /proc, so without /proc (a bare chroot) it is of no use.
    file_ = UniqueFd(RetryInterrupted(
        [&] { return ::openat(directory_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); }));
    if (file_ && RetryInterrupted([&] { return ::faccessat(AT_FDCWD, ProcPath().c_str(), F_OK, 0); }) == 0) return 0;

    return UnderFreshName(
        directory_.get(),
        [&](const std::string& candidate) {
            file_ = UniqueFd(::openat(directory_.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            return file_ ? 0 : -1;
        },
        temporaryName_);
}

bool OutputFile::GiveTemporaryName() {
    // Linking through /proc needs no privilege, unlike AT_EMPTY_PATH.
    const std::string self = ProcPath();
    const auto link = [&](const std::string& candidate) {
        return ::linkat(AT_FDCWD, self.c_str(), directory_.get(), candidate.c_str(), AT_SYMLINK_FOLLOW);
    };
    return UnderFreshName(directory_.get(), link, temporaryName_) == 0;
}

bool OutputFile::TakeOwnerAndMode(const struct stat& old) {
    // Owner and group first: changing them clears the set-user-ID bit. A
    // user who may not give the file away keeps the group if allowed to.
    const int fd = file_.get();
    if (RetryInterrupted([&] { return ::fchown(fd, old.st_uid, old.st_gid); }) != 0) {
        if (errno != EPERM) return false;
        if (RetryInterrupted([&] { return ::fchown(fd, static_cast<uid_t>(-1), old.st_gid); }) != 0 && errno != EPERM) {
            return false;
        }
    }
    return RetryInterrupted([&] { return ::fchmod(fd, old.st_mode & 07777); }) == 0;
}

bool OutputFile::Reserve(std::int64_t bytes) {
    if (inPlace_ || bytes <= 0) return true;
    // tmpfs fills and zeroes every page at once, which costs as much as
    // writing them (measured: 98 ms for 200 MB); a full tmpfs still shows
    // as a failed write.
    struct statfs fileSystem {};
    if (RetryInterrupted([&] { return ::fstatfs(file_.get(), &fileSystem); }) != 0) return false;
    if (fileSystem.f_type == TMPFS_MAGIC) return true;
    if (RetryInterrupted([&] { return ::fallocate(file_.get(), 0, 0, bytes); }) == 0) {
        reserved_ = true;
        return true;
    }
    // Not every file system can, and the text then takes its room as it comes.
    return errno == EOPNOTSUPP || errno == ENOSYS;
}

bool OutputFile::Commit(std::int64_t size) {
    if (inPlace_) return file_.Close();
    if (reserved_ && RetryInterrupted([&] { return ::ftruncate(file_.get(), size); }) != 0) return false;
    if (replaced_ && !TakeOwnerAndMode(*replaced_)) return false;
    // A file with no name needs one before it can be renamed over the output.
    if (temporaryName_.empty() && !GiveTemporaryName()) return false;
    if (!file_.Close()) return false;

    const SignalsHeld held;
    if (RetryInterrupted([&] {
            return ::renameat(directory_.get(), temporaryName_.c_str(), directory_.get(), name_.c_str());
        }) != 0) {
        return false;
    }
    temporaryName_.clear();
    KeepOnSignal();
    // The directory's descriptor carries no data: it is let go unchecked.
    return true;
}
