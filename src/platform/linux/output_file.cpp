#include "platform/output_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/file_io.h"
#include "platform/linux/file_attributes.h"
#include "platform/linux/file_place.h"
#include "platform/linux/overwrite_in_place.h"
#include "platform/linux/removal_on_signal.h"
#include "platform/linux/staging_file.h"
#include "platform/linux/sticky_directory_rules.h"
#include "platform/linux/temporary_name.h"
#include "platform/posix/file_stat.h"
#include "platform/posix/system_call.h"

namespace {

using Opened = OutputFile::Opened;
using Opening = OutputFile::Opening;

bool IsNoRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// The failure of the call `call` just made.
SystemFailure Failure(std::string_view call) { return {call, errno}; }

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
    if (!temporaryName_.empty()) {
        // The run has failed already, or goes on in place; if the new file
        // cannot be removed either, there is nothing more to report it with.
        const SignalsHeld held;
        RetryInterrupted([&] { return ::unlinkat(directory_.get(), temporaryName_.c_str(), 0); });
        KeepOnSignal();
        temporaryName_.clear();
    }
    file_ = FileHandle();
}

std::optional<FileStatus> OutputFile::existing() const { return found_; }

OutputFile::Opened OutputFile::Open(const FileName& name, const FileStatus& input) {
    // The kernel follows the name's links, and refuses those that its
    // protections refuse: what is found here is what a shell redirect
    // would open.
    const FileHandle target(RetryInterrupted([&] { return ::open(name.c_str(), O_PATH | O_CLOEXEC); }));
    if (!target) return errno == ENOENT ? OpenNew(name) : Opened::CannotOpen(Failure("open"));
    const std::optional<struct stat> existing = StatusOf(target.get());
    if (!existing) return Opened::CannotOpen(Failure("fstat"));
    if (IsSameFile(FileStatusOf(*existing), input)) return Opened::TheInput();
    // Known before anything else can fail, so that standard output going
    // into it is what the run reports then.
    found_ = FileStatusOf(*existing);
    if (!S_ISREG(existing->st_mode)) return OpenInPlace(name, input);
    return OpenToReplace(name, *existing, input);
}

OutputFile::Opened OutputFile::OpenNew(const std::string& name) {
    FilePlace place = PlaceOf(name);
    if (place.failure) return Opened::CannotOpen(*place.failure);
    // A file that is there now was not when the kernel looked: someone
    // else is making it, and it is left to them.
    if (place.exists) return Opened::CannotOpen({"PlaceOf", EEXIST});
    directory_ = std::move(place.directory);
    name_ = std::move(place.name);
    const std::optional<bool> fixed = IsAppendOnlyOrImmutable(directory_.get());
    if (!fixed) return Opened::CannotOpen(Failure("statx"));
    directoryIsFixed_ = *fixed;
    const Outcome created = CreateNew(0666);
    if (created) return {};
    if (directoryIsFixed_ || IsNoRoom(created.failure().error)) return Opened::CannotReplace(created.failure());
    return Opened::CannotOpen(created.failure());
}

OutputFile::Opened OutputFile::OpenToReplace(const std::string& name, const struct stat& existing,
                                             const FileStatus& input) {
    FilePlace place = PlaceOf(name);
    if (place.failure) return Opened::CannotOpen(*place.failure);
    directory_ = std::move(place.directory);
    name_ = std::move(place.name);
    if (!place.exists) return OpenInPlace(name, input);  // gone since the kernel looked
    // From here on the old output is looked at through a descriptor. Its
    // extended attributes can be read only from one open for reading; a
    // FIFO put in its place meanwhile must not hold the run up.
    const int old = RetryInterrupted([&] {
        return ::openat(directory_.get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    });
    if (old < 0 && errno != EACCES) return Opened::CannotOpen(Failure("openat"));
    replaced_ = FileHandle(old);
    existing_ = replaced_ ? StatusOf(replaced_.get()) : std::nullopt;
    if (replaced_ && !existing_) return Opened::CannotOpen(Failure("fstat"));
    // What cannot be read cannot be kept; a place that no longer holds the
    // file the kernel found (a link changed meanwhile, a file deleted and
    // still open) is no place to replace it in; and the other names of a
    // file with hard links would keep the old text.
    if (!existing_ || !IsSameFile(*existing_, existing) || existing_->st_nlink > 1) return OpenInPlace(name, input);
    if (const std::optional<Opened> refused = RefusalToReplace()) return *refused;

    // Until it is complete, only the user may read the text meant for an
    // existing output.
    const Outcome created = CreateNew(0600);
    const int error = created ? 0 : created.failure().error;
    // No new file can be made beside it: the output is still writable in place.
    if (error == EACCES || error == EPERM) return OpenInPlace(name, input);
    if (IsNoRoom(error)) return Opened::CannotReplace(created.failure());
    if (error != 0) return Opened::CannotOpen(created.failure());
    // A user who may not give the new file the old one's owner and group
    // (one who does not own the old file, whom a sticky directory would not
    // let replace it either; or a file system that has no owners to give)
    // writes the old file in place. They are given again, as they are
    // then, when the text is complete.
    if (RetryInterrupted([&] { return ::fchown(file_.get(), existing_->st_uid, existing_->st_gid); }) != 0) {
        return IsRefusal(errno) ? OpenInPlace(name, input) : Opened::CannotOpen(Failure("fchown"));
    }
    return {};
}

std::optional<OutputFile::Opened> OutputFile::RefusalToReplace() const {
    // As a redirect into it would be, a file planted in a sticky directory
    // is refused (protected_regular), even to root, who could replace it
    // but would hand its owner the text.
    const std::optional<struct stat> directory = StatusOf(directory_.get());
    if (!directory) return Opened::CannotOpen(Failure("fstat"));
    if (!MayOpenAsOutput(*directory, *existing_)) return Opened::CannotOpen({"MayOpenAsOutput", EACCES});

    // What the kernel would refuse a change to such a file with.
    const std::optional<bool> fixedOutput = IsAppendOnlyOrImmutable(replaced_.get());
    if (!fixedOutput) return Opened::CannotOpen(Failure("statx"));
    if (*fixedOutput) return Opened::CannotOpen({"IsAppendOnlyOrImmutable", EPERM});
    // The user must be allowed to change the output, not only its directory.
    if (RetryInterrupted([&] { return ::faccessat(directory_.get(), name_.c_str(), W_OK, AT_EACCESS); }) != 0) {
        return Opened::CannotOpen(Failure("faccessat"));
    }
    const std::optional<bool> fixedDirectory = IsAppendOnlyOrImmutable(directory_.get());
    if (!fixedDirectory) return Opened::CannotOpen(Failure("statx"));
    if (*fixedDirectory) return Opened::CannotReplace({"IsAppendOnlyOrImmutable", EPERM});
    return std::nullopt;
}

OutputFile::Opened OutputFile::OpenInPlace(const std::string& name, const FileStatus& input) {
    Discard();
    replaced_ = FileHandle();
    existing_.reset();
    inPlace_ = true;
    // O_CREAT, though the file is there: with it the kernel applies
    // protected_fifos and protected_regular, as to a shell redirect.
    FileHandle output(
        RetryInterrupted([&] { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666); }));
    if (!output) return Opened::CannotOpen(Failure("open"));
    // Looked at again through the open file: the name may lead elsewhere now.
    const std::optional<struct stat> opened = StatusOf(output.get());
    if (!opened) return Opened::CannotOpen(Failure("fstat"));
    if (IsSameFile(FileStatusOf(*opened), input)) return Opened::TheInput();
    regularFile_ = S_ISREG(opened->st_mode);
    existing_ = opened;
    found_ = FileStatusOf(*opened);
    if (!regularFile_) {
        file_ = std::move(output);
        return {};
    }
    // The new text is made whole elsewhere before any of the old one is
    // overwritten; so the input, even when it is this file under a name
    // that does not show it, is read to its end first.
    target_ = std::move(output);
    StagingFile staging = OpenStagingFile(directory_ ? directory_.get() : -1, stagingName_);
    if (!staging.file) return Opened::CannotReplace(*staging.failure);
    file_ = std::move(staging.file);
    return {};
}

std::string OutputFile::ProcPath() const { return "/proc/self/fd/" + std::to_string(file_.get()); }

Outcome OutputFile::CreateNew(mode_t mode) {
    // Where the file system has it, a file with no name, which vanishes if
    // the process dies before it is linked in. It is linked in through
    // /proc, so without /proc (a bare chroot) it is of no use.
    file_ = FileHandle(RetryInterrupted(
        [&] { return ::openat(directory_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode); }));
    if (file_ && RetryInterrupted([&] { return ::faccessat(AT_FDCWD, ProcPath().c_str(), F_OK, 0); }) == 0) return {};
    // A named file could never be removed from a directory that keeps every name.
    if (directoryIsFixed_) return SystemFailure{"IsAppendOnlyOrImmutable", EPERM};

    return UnderFreshName(
        directory_.get(), "openat",
        [&](const std::string& candidate) {
            file_ = FileHandle(::openat(directory_.get(), candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            return file_ ? 0 : -1;
        },
        temporaryName_);
}

Outcome OutputFile::LinkAsOutput() {
    // Linking through /proc needs no privilege, unlike AT_EMPTY_PATH.
    const std::string self = ProcPath();
    if (RetryInterrupted([&] {
            return ::linkat(AT_FDCWD, self.c_str(), directory_.get(), name_.c_str(), AT_SYMLINK_FOLLOW);
        }) != 0) {
        return Failure("linkat");
    }
    const Outcome closed = file_.Close();
    // The last writes may be lost: the name goes again, as the run failed.
    if (!closed) ::unlinkat(directory_.get(), name_.c_str(), 0);
    return closed;
}

Outcome OutputFile::GiveTemporaryName() {
    const std::string self = ProcPath();
    const auto link = [&](const std::string& candidate) {
        return ::linkat(AT_FDCWD, self.c_str(), directory_.get(), candidate.c_str(), AT_SYMLINK_FOLLOW);
    };
    return UnderFreshName(directory_.get(), "linkat", link, temporaryName_);
}

Outcome OutputFile::Reserve(std::int64_t bytes) {
    // In place, the room is proven at the end, for the text's exact length.
    if (!regularFile_ || inPlace_ || bytes <= 0) return {};
    // tmpfs fills and zeroes every page at once, which costs as much as
    // writing them (measured: 98 ms for 200 MB); a full tmpfs still shows as
    // a failed write.
    struct statfs fileSystem {};
    if (RetryInterrupted([&] { return ::fstatfs(file_.get(), &fileSystem); }) != 0) return Failure("fstatfs");
    if (fileSystem.f_type == TMPFS_MAGIC) return {};
    if (HoldRoom(0, bytes)) return {};
    // Not every file system can, and the text then takes its room as it comes.
    if (errno == EOPNOTSUPP || errno == ENOSYS) return {};
    return Failure("fallocate");
}

Outcome OutputFile::Write(std::span<const char> text) {
    const std::int64_t end = written_ + static_cast<std::int64_t>(text.size());
    if (!ExtendReservation(end)) return SystemFailure{"fallocate", errno};
    if (Outcome wrote = WriteAll(file_, text); !wrote) return wrote;
    written_ = end;
    return {};
}

bool OutputFile::ExtendReservation(std::int64_t bytes) {
    if (reservedBytes_ == 0 || bytes <= reservedBytes_) return true;
    return HoldRoom(reservedBytes_, bytes - reservedBytes_);
}

bool OutputFile::HoldRoom(std::int64_t from, std::int64_t bytes) {
    if (RetryInterrupted([&] { return ::fallocate(file_.get(), 0, from, bytes); }) != 0) return false;
    reservedBytes_ = from + bytes;
    return true;
}

Outcome OutputFile::Commit() {
    const std::int64_t size = written_;
    if (inPlace_) {
        if (!regularFile_) return file_.Close();
        if (Outcome copied = OverwriteInPlace(target_, file_, size); !copied) return copied;
        // The staging file has given its text: it goes unchecked.
        file_ = FileHandle();
        return target_.Close();
    }
    // The room held reaches at least as far as the text, and the file's
    // size with it: only room held past the text's end is cut off.
    if (reservedBytes_ > size && RetryInterrupted([&] { return ::ftruncate(file_.get(), size); }) != 0) {
        return Failure("ftruncate");
    }
    if (replaced_) {
        // A hard link made meanwhile would keep the old text.
        const std::optional<struct stat> now = StatusOf(replaced_.get());
        if (!now) return Failure("fstat");
        if (now->st_nlink > 1) return OverwriteReplaced(size);
        switch (KeepWhoMayReadAndWrite(replaced_.get(), file_.get())) {
            case Guarding::Done: break;
            case Guarding::Refused: return OverwriteReplaced(size);
            case Guarding::Failed: return Failure("KeepWhoMayReadAndWrite");
        }
    }

    // A new output with no name takes the output's name directly, unless
    // someone has made a file of that name meanwhile; that one is replaced.
    if (!replaced_ && temporaryName_.empty()) {
        const Outcome linked = LinkAsOutput();
        if (linked || linked.failure() != SystemFailure{"linkat", EEXIST} || directoryIsFixed_) return linked;
    }
    if (temporaryName_.empty()) {
        if (Outcome named = GiveTemporaryName(); !named) return named;
    }
    if (Outcome closed = file_.Close(); !closed) return closed;

    const SignalsHeld held;
    if (RetryInterrupted([&] {
            return ::renameat(directory_.get(), temporaryName_.c_str(), directory_.get(), name_.c_str());
        }) != 0) {
        return Failure("renameat");
    }
    temporaryName_.clear();
    KeepOnSignal();
    // Neither the directory's descriptor nor the old output's carries data:
    // they are let go unchecked.
    return {};
}

Outcome OutputFile::OverwriteReplaced(std::int64_t size) {
    // The old output keeps its inode, and with it whatever guards it, as
    // after a shell redirect; the complete new file is the text to copy.
    FileHandle output(RetryInterrupted([&] {
        return ::openat(directory_.get(), name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }));
    if (!output) return Failure("openat");
    const std::optional<struct stat> opened = StatusOf(output.get());
    if (!opened) return Failure("fstat");
    // Another file has taken the old one's name meanwhile.
    if (!IsSameFile(*opened, *existing_)) return SystemFailure{"IsSameFile", ESTALE};
    if (Outcome copied = OverwriteInPlace(output, file_, size); !copied) return copied;
    Discard();
    return output.Close();
}
