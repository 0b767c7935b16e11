/*
 * Makes the scratch file for an unfinished text, trying the temporary directory first and the
 * fallback second. In each, a nameless file is tried before a named one that is unlinked at once.
 * Such a name comes from UnderFreshName already armed for signals and passes to a NameToRemove,
 * which unlinks and disarms it; if unlinking fails, its destructor tries again.
 */
#include "platform/linux/staging_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "platform/linux/removal_on_signal.h"
#include "platform/linux/temporary_name.h"
#include "platform/posix/system_call.h"

namespace {

FileHandle OpenDirectory(const char* path, int from = AT_FDCWD) {
    // With `from` given, opening "." yields a second descriptor, so a NameToRemove can own and
    // close it without touching the caller's.
    return FileHandle(RetryInterrupted([&] { return ::openat(from, path, O_PATH | O_DIRECTORY | O_CLOEXEC); }));
}

StagingFile UnderAFreshName(FileHandle& directory, NameToRemove& leftover) {
    FileHandle file;
    std::string name;
    const auto make = [&](const std::string& candidate) {
        file = FileHandle(
            ::openat(directory.get(), candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        return file ? 0 : -1;
    };
    if (Outcome made = UnderFreshName(directory.get(), "openat", make, name); !made) {
        return {FileHandle(), made.failure()};
    }
    leftover = NameToRemove(std::move(directory), std::move(name));
    leftover.Remove();
    return {std::move(file), std::nullopt};
}

}  // namespace

NameToRemove::NameToRemove(FileHandle directory, std::string name)
    : directory_(std::move(directory)), name_(std::move(name)) {}

NameToRemove& NameToRemove::operator=(NameToRemove&& other) noexcept {
    if (this != &other) {
        Remove();
        directory_ = std::move(other.directory_);
        // A moved-from string has unspecified content, so the source is emptied explicitly;
        // otherwise its destructor could unlink the name just handed over.
        name_ = std::exchange(other.name_, std::string());
    }
    return *this;
}

bool NameToRemove::Remove() {
    if (name_.empty()) return true;
    // Held signals make unlinking and disarming one step. Disarming also precedes closing the
    // directory, since the handler uses that descriptor's number.
    const SignalsHeld held;
    if (RetryInterrupted([&] { return ::unlinkat(directory_.get(), name_.c_str(), 0); }) != 0) return false;
    KeepOnSignal();
    name_.clear();
    directory_ = FileHandle();
    return true;
}

StagingFile OpenStagingFile(int fallback, NameToRemove& leftover) {
    const char* temporary = std::getenv("TMPDIR");
    if (temporary == nullptr || *temporary == '\0') temporary = "/tmp";
    std::array<FileHandle, 2> places = {OpenDirectory(temporary),
                                        fallback >= 0 ? OpenDirectory(".", fallback) : FileHandle()};
    StagingFile staging{FileHandle(), SystemFailure{"openat", errno}};  // when neither directory opened
    for (FileHandle& directory : places) {
        if (!directory) continue;
        FileHandle file(
            RetryInterrupted([&] { return ::openat(directory.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); }));
        // Whatever made O_TMPFILE fail, a named file is tried next; if that fails too, its failure
        // replaces the earlier one.
        staging = file ? StagingFile{std::move(file), std::nullopt} : UnderAFreshName(directory, leftover);
        if (staging.file) return staging;
    }
    return staging;
}
