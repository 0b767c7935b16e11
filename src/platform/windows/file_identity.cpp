#include "platform/windows/file_identity.h"

#include <cstdint>

std::optional<FileStatus> StatusOf(HANDLE file) {
    ::SetLastError(NO_ERROR);
    const DWORD type = ::GetFileType(file);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return std::nullopt;
    if (type != FILE_TYPE_DISK) {
        return FileStatus{.identity = {.volume = UINT64_MAX, .file = reinterpret_cast<std::uintptr_t>(file)},
                          .regular = false,
                          .size = 0};
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(file, &information)) return std::nullopt;
    return FileStatus{
        .identity = {.volume = information.dwVolumeSerialNumber,
                     .file = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow},
        .regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0,
        .size = static_cast<std::int64_t>((std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow)};
}
