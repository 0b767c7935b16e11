/*
 * Opens a nameless scratch file, trying the directory in TMPDIR, or /tmp, before the caller's
 * fallback. In each directory O_TMPFILE comes first, and any failure of it leads to creating a
 * file under a random name and unlinking that name at once.
 */
#include "platform/posix/staging_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/posix/removal_on_signal.h"
#include "platform/posix/system_call.h"
#include "platform/posix/temporary_name.h"

namespace {

constexpr int kNameAttempts = 16;

// Where the file system has no O_TMPFILE: a fresh name, removed again while
// signals are held, so that no signal can leave it behind.
FileHandle UnderAFreshNameRemovedAtOnce(int directory) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::optional<std::string> name = RandomTemporaryName();
        if (!name) return FileHandle();
        const SignalsHeld held;
        FileHandle file(RetryInterrupted([&] {
            return ::openat(directory, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }));
        if (!file) {
            // Another file already has this name, so a new one is drawn, up to 16 in all; any
            // other error ends the attempts with an empty handle.
            if (errno == EEXIST) continue;
            return file;
        }
        if (::unlinkat(directory, name->c_str(), 0) != 0) return FileHandle();
        return file;
    }
    return FileHandle();
}

FileHandle InDirectory(int directory) {
    FileHandle file(
        RetryInterrupted([&] { return ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); }));
    if (file) return file;
    return UnderAFreshNameRemovedAtOnce(directory);
}

}  // namespace

FileHandle OpenStagingFile(int fallback) {
    const char* temporary = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    if (temporary == nullptr || *temporary == '\0') temporary = "/tmp";
    const FileHandle directory(
        RetryInterrupted([&] { return ::open(temporary, O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (directory) {
        FileHandle file = InDirectory(directory.get());
        if (file) return file;
    }
    // Also reached when the first directory opened but would not take the file, as on a read-only
    // file system.
    return fallback >= 0 ? InDirectory(fallback) : FileHandle();
}
