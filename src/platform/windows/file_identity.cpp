#include "platform/windows/file_identity.h"

#include <cstdint>
#include <cstring>

#include "platform/file_handle.h"

// FileIdInfo first: it needs no access right on the handle, where
// GetFileInformationByHandle needs FILE_READ_ATTRIBUTES, which a standard
// output opened for writing only may lack (Wine's fails it so), and it
// holds the whole of a ReFS file ID. A file system that has no FileIdInfo
// (older network shares) gives the volume serial number and the 64-bit
// file index the other way.
namespace {

std::optional<FileIdentity> IdentityOf(HANDLE file) {
    FILE_ID_INFO id;
    if (::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
        FileIdentity identity{.volume = id.VolumeSerialNumber};
        static_assert(sizeof id.FileId.Identifier == sizeof identity.file + sizeof identity.fileHigh);
        std::memcpy(&identity.file, id.FileId.Identifier, sizeof identity.file);
        std::memcpy(&identity.fileHigh, id.FileId.Identifier + sizeof identity.file, sizeof identity.fileHigh);
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(file, &information)) return std::nullopt;
    return FileIdentity{.volume = information.dwVolumeSerialNumber,
                        .file = std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
}

}  // namespace

std::optional<FileStatus> StatusOf(HANDLE file) {
    ::SetLastError(NO_ERROR);
    const DWORD type = ::GetFileType(file);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return std::nullopt;
    if (type != FILE_TYPE_DISK) {
        return FileStatus{.identity = {.volume = UINT64_MAX, .file = reinterpret_cast<std::uintptr_t>(file)},
                          .regular = false,
                          .size = 0};
    }
    const std::optional<FileIdentity> identity = IdentityOf(file);
    FILE_STANDARD_INFO standard;
    if (!identity || !::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
        return std::nullopt;
    }
    return FileStatus{.identity = *identity,
                      .regular = standard.Directory == FALSE,
                      .size = standard.EndOfFile.QuadPart};
}

std::optional<FileStatus> StatusOfHeld(const std::wstring& name) {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const FileHandle held(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!held || ::GetFileType(held.get()) != FILE_TYPE_DISK) return std::nullopt;
    return StatusOf(held.get());
}
