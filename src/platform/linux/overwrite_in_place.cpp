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

bool WithinFileSizeLimit(std::int64_t size) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    return limit.rlim_cur == RLIM_INFINITY || static_cast<rlim_t>(size) <= limit.rlim_cur;
}

// Copies text[from, to) to the same place in `target`.
bool CopyRange(const FileHandle& target, const FileHandle& text, std::int64_t from, std::int64_t to,
               std::span<char> buffer) {
    if (::lseek(text.get(), from, SEEK_SET) != from || ::lseek(target.get(), from, SEEK_SET) != from) return false;
    while (from < to) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(to - from, static_cast<std::int64_t>(buffer.size())));
        const std::optional<std::size_t> got = ReadSome(text, buffer.first(want));
        // The text is shorter than it was made: nothing to copy it with.
        if (!got || *got == 0) return false;
        if (!WriteAll(target, buffer.first(*got))) return false;
        from += static_cast<std::int64_t>(*got);
    }
    return true;
}

// Where the copy over the old text ends once room for the new one is made
// sure of: the text's end, or the old end where the part past it is written
// already. Nothing when the text does not fit; what was written past the
// old end then goes again.
std::optional<std::int64_t> ProveRoom(const FileHandle& target, const FileHandle& text, const struct stat& old,
                                      std::int64_t size, std::span<char> buffer) {
    struct statfs fileSystem {};
    if (RetryInterrupted([&] { return ::fstatfs(target.get(), &fileSystem); }) != 0) return std::nullopt;
    const auto available = static_cast<std::int64_t>(fileSystem.f_bavail) * static_cast<std::int64_t>(fileSystem.f_bsize);
    // A copy-on-write file system writes every overwritten block somewhere
    // new, and btrfs holds room for its own metadata besides: with one and a
    // half times the text free, a small btrfs was seen to run short halfway.
    // Nothing can be held there; twice the text and a little more is asked.
    if (fileSystem.f_type == BTRFS_SUPER_MAGIC || fileSystem.f_type == kBcachefsMagic || fileSystem.f_type == kZfsMagic) {
        if (available < 2 * size + kCopyOnWriteSlack) return std::nullopt;
        return size;
    }
    // The old text keeps its length until the end: the room past it is held
    // beyond the end of the file. fallocate takes no empty range.
    if (size == 0 || RetryInterrupted([&] { return ::fallocate(target.get(), FALLOC_FL_KEEP_SIZE, 0, size); }) == 0) {
        return size;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) return std::nullopt;
    // No fallocate. The holes of a sparse file take blocks when they are
    // written, so then the free room must hold the whole text.
    if (old.st_blocks * 512 < old.st_size && available < size) return std::nullopt;
    if (size <= old.st_size) return size;
    // The part past the old end takes its blocks first...
    if (CopyRange(target, text, old.st_size, size, buffer)) return old.st_size;
    // ...unless the file system refuses a write there before any other
    // (fusefat does, and an extending ftruncate too): its free room is
    // counted instead.
    if (!IsRefusal(errno)) return std::nullopt;
    RetryInterrupted([&] { return ::ftruncate(target.get(), old.st_size); });
    if (available < size - old.st_size) return std::nullopt;
    return size;
}

}  // namespace

bool OverwriteInPlace(const FileHandle& target, const FileHandle& text, std::int64_t size) {
    // A signal that would end the run waits until the old text is whole
    // again, or wholly the new one: the work below is bounded.
    const SignalsHeld held;
    const std::optional<struct stat> old = StatusOf(target.get());
    if (!old || !WithinFileSizeLimit(size)) return false;
    const std::optional<Buffer> buffer = Buffer::Allocate(kCopyPiece);
    if (!buffer) return false;
    const std::int64_t oldSize = old->st_size;
    // Takes back the room held, or the text written, past the old end.
    const auto giveBack = [&] {
        RetryInterrupted([&] { return ::ftruncate(target.get(), oldSize); });
        return false;
    };

    const std::optional<std::int64_t> copied = ProveRoom(target, text, *old, size, buffer->bytes());
    if (!copied) return giveBack();

    if (!CopyRange(target, text, 0, *copied, buffer->bytes())) return false;
    // Cuts off what is left of a longer old text. The room held was the
    // text's own, so a file that has the text's length needs no cut (which
    // fusefat refuses, even to the length the file has).
    const std::optional<struct stat> copiedOver = StatusOf(target.get());
    if (!copiedOver) return false;
    if (copiedOver->st_size == size) return true;
    return RetryInterrupted([&] { return ::ftruncate(target.get(), size); }) == 0;
}
