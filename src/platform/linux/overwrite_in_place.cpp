#include "platform/linux/overwrite_in_place.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <string_view>

#include "platform/buffer.h"
#include "platform/file_io.h"
#include "platform/linux/file_attributes.h"
#include "platform/linux/removal_on_signal.h"
#include "platform/posix/file_stat.h"
#include "platform/posix/system_call.h"

namespace {

constexpr std::size_t kCopyPiece = 256 * 1024;

// Not in every linux/magic.h.
constexpr long kBcachefsMagic = 0xca451a4e;
constexpr long kZfsMagic = 0x2fc12fc1;

constexpr std::int64_t kCopyOnWriteSlack = 1 << 20;

Outcome WithinFileSizeLimit(std::int64_t size) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return SystemFailure{"getrlimit", errno};
    if (limit.rlim_cur == RLIM_INFINITY || static_cast<rlim_t>(size) <= limit.rlim_cur) return {};
    return SystemFailure{"RLIMIT_FSIZE", EFBIG};
}

// Copies text[from, to) to the same place in `target`.
Outcome CopyRange(const FileHandle& target, const FileHandle& text, std::int64_t from, std::int64_t to,
                  std::span<char> buffer) {
    if (::lseek(text.get(), from, SEEK_SET) != from || ::lseek(target.get(), from, SEEK_SET) != from) {
        return SystemFailure{"lseek", errno};
    }
    while (from < to) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(to - from, static_cast<std::int64_t>(buffer.size())));
        const ReadCount got = ReadSome(text, buffer.first(want));
        if (!got) return got.failure();
        // The text is shorter than it was made: nothing to copy it with.
        if (*got == 0) return SystemFailure{"read", 0};
        if (Outcome wrote = WriteAll(target, buffer.first(*got)); !wrote) return wrote;
        from += static_cast<std::int64_t>(*got);
    }
    return {};
}

// What ProveRoom found.
struct Room {
    std::int64_t copyEnd = 0;
    std::optional<SystemFailure> failure;
};
Room CopyUpTo(std::int64_t end) { return {end, std::nullopt}; }
Room NoRoom(SystemFailure failure) { return {0, failure}; }
Room NoRoom(std::string_view call, int error) { return NoRoom(SystemFailure{call, error}); }

// Where the copy over the old text ends once room for the new one is made
// sure of: the text's end, or the old end where the part past it is written
// already. A failure when the text does not fit; what was written past the
// old end then goes again.
Room ProveRoom(const FileHandle& target, const FileHandle& text, const struct stat& old,
                                      std::int64_t size, std::span<char> buffer) {
    struct statfs fileSystem {};
    if (RetryInterrupted([&] { return ::fstatfs(target.get(), &fileSystem); }) != 0) return NoRoom("fstatfs", errno);
    const auto available = static_cast<std::int64_t>(fileSystem.f_bavail) * static_cast<std::int64_t>(fileSystem.f_bsize);
    // A copy-on-write file system writes every overwritten block somewhere
    // new, and btrfs holds room for its own metadata besides: with one and a
    // half times the text free, a small btrfs was seen to run short halfway.
    // Nothing can be held there; twice the text and a little more is asked.
    if (fileSystem.f_type == BTRFS_SUPER_MAGIC || fileSystem.f_type == kBcachefsMagic || fileSystem.f_type == kZfsMagic) {
        if (available < 2 * size + kCopyOnWriteSlack) return NoRoom("fstatfs", ENOSPC);
        return CopyUpTo(size);
    }
    // The old text keeps its length until the end: the room past it is held
    // beyond the end of the file. fallocate takes no empty range.
    if (size == 0 || RetryInterrupted([&] { return ::fallocate(target.get(), FALLOC_FL_KEEP_SIZE, 0, size); }) == 0) {
        return CopyUpTo(size);
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) return NoRoom("fallocate", errno);
    // No fallocate. The holes of a sparse file take blocks when they are
    // written, so then the free room must hold the whole text.
    if (old.st_blocks * 512 < old.st_size && available < size) return NoRoom("fstatfs", ENOSPC);
    if (size <= old.st_size) return CopyUpTo(size);
    // The part past the old end takes its blocks first...
    const Outcome past = CopyRange(target, text, old.st_size, size, buffer);
    if (past) return CopyUpTo(old.st_size);
    // ...unless the file system refuses a write there before any other
    // (fusefat does, and an extending ftruncate too): its free room is
    // counted instead.
    if (!IsRefusal(past.failure().error)) return NoRoom(past.failure());
    RetryInterrupted([&] { return ::ftruncate(target.get(), old.st_size); });
    if (available < size - old.st_size) return NoRoom("fstatfs", ENOSPC);
    return CopyUpTo(size);
}

}  // namespace

Outcome OverwriteInPlace(const FileHandle& target, const FileHandle& text, std::int64_t size) {
    // A signal that would end the run waits until the old text is whole
    // again, or wholly the new one: the work below is bounded.
    const SignalsHeld held;
    const std::optional<struct stat> old = StatusOf(target.get());
    if (!old) return SystemFailure{"fstat", errno};
    if (Outcome fits = WithinFileSizeLimit(size); !fits) return fits;
    const std::optional<Buffer> buffer = Buffer::Allocate(kCopyPiece);
    if (!buffer) return SystemFailure{"Buffer::Allocate", ENOMEM};

    const Room room = ProveRoom(target, text, *old, size, buffer->bytes());
    if (room.failure) {
        // Takes back the room held, or the text written, past the old end.
        RetryInterrupted([&] { return ::ftruncate(target.get(), old->st_size); });
        return *room.failure;
    }

    if (Outcome copied = CopyRange(target, text, 0, room.copyEnd, buffer->bytes()); !copied) return copied;
    // Cuts off what is left of a longer old text. The room held was the
    // text's own, so a file that has the text's length needs no cut (which
    // fusefat refuses, even to the length the file has).
    const std::optional<struct stat> copiedOver = StatusOf(target.get());
    if (!copiedOver) return SystemFailure{"fstat", errno};
    if (copiedOver->st_size == size) return {};
    if (RetryInterrupted([&] { return ::ftruncate(target.get(), size); }) != 0) {
        return SystemFailure{"ftruncate", errno};
    }
    return {};
}
