#include "platform/posix/overwrite_in_place.h"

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
#include "platform/posix/file_stat.h"
#include "platform/posix/system_call.h"

namespace {

constexpr std::size_t kCopyPiece = 256 * 1024;

// Not in every linux/magic.h.
constexpr long kBcachefsMagic = 0xca451a4e;
constexpr long kZfsMagic = 0x2fc12fc1;

bool WithinFileSizeLimit(std::int64_t size) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    return limit.rlim_cur == RLIM_INFINITY || static_cast<rlim_t>(size) <= limit.rlim_cur;
}

// Whether the file system can overwrite `target`'s blocks with `size` bytes.
// A copy-on-write one writes every overwritten block somewhere new, and so
// does any file system into the holes of a sparse file that no fallocate
// has filled: those need free space for the whole text.
bool HasSpaceToOverwrite(const FileHandle& target, const struct stat& old, bool blocksHeld, std::int64_t size) {
    struct statfs fileSystem {};
    if (RetryInterrupted([&] { return ::fstatfs(target.get(), &fileSystem); }) != 0) return false;
    const bool copyOnWrite = fileSystem.f_type == BTRFS_SUPER_MAGIC || fileSystem.f_type == kBcachefsMagic ||
                             fileSystem.f_type == kZfsMagic;
    const bool sparse = old.st_blocks * 512 < old.st_size;
    if (!copyOnWrite && (blocksHeld || !sparse)) return true;
    const auto available = static_cast<std::int64_t>(fileSystem.f_bavail) * static_cast<std::int64_t>(fileSystem.f_bsize);
    return available >= size;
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

}  // namespace

bool OverwriteInPlace(const FileHandle& target, const FileHandle& text, std::int64_t size) {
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

    // The old text keeps its length until the end: the room past it is held
    // beyond the end of the file.
    bool blocksHeld = RetryInterrupted([&] { return ::fallocate(target.get(), FALLOC_FL_KEEP_SIZE, 0, size); }) == 0;
    std::int64_t copied = size;  // the copy below ends there
    if (!blocksHeld) {
        if (errno != EOPNOTSUPP && errno != ENOSYS) return giveBack();
        // No fallocate: the part past the old end takes its blocks first.
        if (size > oldSize) {
            if (!CopyRange(target, text, oldSize, size, buffer->bytes())) return giveBack();
            copied = oldSize;
        }
    }
    if (!HasSpaceToOverwrite(target, *old, blocksHeld, size)) return giveBack();

    if (!CopyRange(target, text, 0, copied, buffer->bytes())) return false;
    // Cuts off what is left of a longer old text, and the room held past the new one.
    return RetryInterrupted([&] { return ::ftruncate(target.get(), size); }) == 0;
}
