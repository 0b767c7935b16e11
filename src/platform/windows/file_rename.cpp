#include "platform/windows/file_rename.h"

#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// From ntstatus.h, which clashes with windows.h's own definitions.
constexpr NTSTATUS kSuccess = 0;
constexpr auto kNotImplemented = static_cast<NTSTATUS>(0xC0000002);
constexpr auto kInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003);
constexpr auto kInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
constexpr auto kAccessDenied = static_cast<NTSTATUS>(0xC0000022);
constexpr auto kSharingViolation = static_cast<NTSTATUS>(0xC0000043);
constexpr auto kNotSupported = static_cast<NTSTATUS>(0xC00000BB);

// FILE_INFORMATION_CLASS values that winternl.h leaves out.
constexpr auto kFileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);
constexpr auto kFileRenameInformationEx = static_cast<FILE_INFORMATION_CLASS>(65);
// FILE_RENAME_INFORMATION_EX's flags.
constexpr ULONG kReplaceIfExists = 0x1;
constexpr ULONG kPosixSemantics = 0x2;

// A sharing violation of the plain rename, a moment's, is tried again this
// many times, a pause apart.
constexpr int kSharingAttempts = 10;
constexpr DWORD kSharingPauseMilliseconds = 10;

// FILE_RENAME_INFORMATION_EX. The plain FILE_RENAME_INFORMATION has its
// BOOLEAN ReplaceIfExists where Flags is, in Flags' lowest byte.
struct RenameInformation {
    ULONG flags;
    HANDLE rootDirectory;
    ULONG fileNameLength;
    WCHAR fileName[1];
};

// The NT call rather than SetFileInformationByHandle: its documentation is
// the one that defines RootDirectory with a relative name (Wine's
// SetFileInformationByHandle makes the name a full one, and then refuses
// it with a RootDirectory), and it tells the failures apart.
NTSTATUS Rename(HANDLE file, FILE_INFORMATION_CLASS kind, ULONG flags, HANDLE directory, std::wstring_view name) {
    const std::size_t nameBytes = name.size() * sizeof(wchar_t);
    const std::size_t size = offsetof(RenameInformation, fileName) + nameBytes;
    const std::size_t stored = std::max(size, sizeof(RenameInformation));
    std::vector<std::uint64_t> storage((stored + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* rename = reinterpret_cast<RenameInformation*>(storage.data());
    rename->flags = flags;
    rename->rootDirectory = directory;
    rename->fileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(rename->fileName, name.data(), nameBytes);
    IO_STATUS_BLOCK io{};
    return ::NtSetInformationFile(file, &io, rename, static_cast<ULONG>(size), kind);
}

bool IsUnsupported(NTSTATUS status) {
    return status == kInvalidInfoClass || status == kNotImplemented || status == kInvalidParameter ||
           status == kNotSupported;
}

Renamed RenamedBy(NTSTATUS status) {
    if (status == kSuccess) return {Renaming::Done, std::nullopt};
    const SystemFailure failure{"NtSetInformationFile", static_cast<int>(::RtlNtStatusToDosError(status))};
    if (status == kAccessDenied || status == kSharingViolation) return {Renaming::TargetHeld, failure};
    return {Renaming::Failed, failure};
}

}  // namespace

Renamed RenameInto(HANDLE file, HANDLE directory, std::wstring_view name) {
    const NTSTATUS posix = Rename(file, kFileRenameInformationEx, kReplaceIfExists | kPosixSemantics, directory, name);
    if (!IsUnsupported(posix)) return RenamedBy(posix);
    for (int attempt = 1;; ++attempt) {
        const NTSTATUS plain = Rename(file, kFileRenameInformation, TRUE, directory, name);
        if (plain != kSharingViolation || attempt == kSharingAttempts) return RenamedBy(plain);
        ::Sleep(kSharingPauseMilliseconds);
    }
}
