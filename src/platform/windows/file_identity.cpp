#include "platform/windows/file_identity.h"

#include <cstdint>
#include <cstring>

// FileIdInfo rather than GetFileInformationByHandle: it needs no access
// right on the handle, where the other needs FILE_READ_ATTRIBUTES, which a
// standard output opened for writing only may lack (Wine's fails it so),
// and it holds the whole of a ReFS file ID.
std::optional<FileStatus> StatusOf(HANDLE file) {
    ::SetLastError(NO_ERROR);
    const DWORD type = ::GetFileType(file);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return std::nullopt;
    if (type != FILE_TYPE_DISK) {
        return FileStatus{.identity = {.volume = UINT64_MAX, .file = reinterpret_cast<std::uintptr_t>(file)},
                          .regular = false,
                          .size = 0};
    }
    FILE_ID_INFO id;
    FILE_STANDARD_INFO standard;
    if (!::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id) ||
        !::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
        return std::nullopt;
    }
    FileIdentity identity{.volume = id.VolumeSerialNumber};
    static_assert(sizeof id.FileId.Identifier == sizeof identity.file + sizeof identity.fileHigh);
    std::memcpy(&identity.file, id.FileId.Identifier, sizeof identity.file);
    std::memcpy(&identity.fileHigh, id.FileId.Identifier + sizeof identity.file, sizeof identity.fileHigh);
    return FileStatus{.identity = identity,
                      .regular = standard.Directory == FALSE,
                      .size = standard.EndOfFile.QuadPart};
}
