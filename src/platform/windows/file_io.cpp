#include "platform/file_io.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/windows/file_identity.h"
#include "platform/windows/native_name.h"

namespace {

// ReadFile and WriteFile take a DWORD count; pieces of 1 GiB keep far from it.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

// A reader that has taken nothing for a minute has gone, or will not come.
constexpr DWORD kIdleMilliseconds = 10;
constexpr int kMostIdleWrites = 60'000 / kIdleMilliseconds;

}  // namespace

bool CanNameAFile(const FileName& name) { return NativeName(name).has_value(); }

InputFile OpenForReading(const FileName& name) {
    const std::optional<std::wstring> wide = NativeName(name);
    if (!wide) return {FileHandle(), FileStatus{}, SystemFailure{"NativeName", ERROR_INVALID_NAME}};
    // Others may go on reading, writing and renaming it: the input is only read.
    // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS.
    FileHandle file(::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return {FileHandle(), FileStatus{}, SystemFailure{"CreateFileW", static_cast<int>(::GetLastError())}};
    const std::optional<FileStatus> opened = StatusOf(file.get());
    if (!opened) return {FileHandle(), FileStatus{}, SystemFailure{"StatusOf", static_cast<int>(::GetLastError())}};
    return {std::move(file), *opened, std::nullopt};
}

std::optional<FileStatus> StatusOfName(const FileName& name) {
    const std::optional<std::wstring> wide = NativeName(name);
    if (!wide) return std::nullopt;
    return StatusOfHeld(*wide);
}

ReadCount ReadSome(const FileHandle& file, std::span<char> buffer) {
    DWORD got = 0;
    const auto size = static_cast<DWORD>(std::min(buffer.size(), kMostPerCall));
    if (!::ReadFile(file.get(), buffer.data(), size, &got, nullptr)) {
        // A pipe whose writer has closed it, or whose server has disconnected
        // it after writing, has come to its end.
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return std::size_t{0};
        return SystemFailure{"ReadFile", static_cast<int>(error)};
    }
    return std::size_t{got};
}

Outcome WriteAll(const FileHandle& file, std::span<const char> bytes) {
    std::size_t most = kMostPerCall;
    int idle = 0;  // writes in a row that took nothing
    while (!bytes.empty()) {
        DWORD put = 0;
        const auto size = static_cast<DWORD>(std::min(bytes.size(), most));
        if (!::WriteFile(file.get(), bytes.data(), size, &put, nullptr)) {
            return SystemFailure{"WriteFile", static_cast<int>(::GetLastError())};
        }
        if (put == 0) {
            // A pipe in PIPE_NOWAIT mode takes nothing while it is full, and
            // more once its reader has read: given a while, as a reader that
            // blocks would be, before the write counts as failed. Windows
            // then takes what fits; Wine takes only a write that fits whole,
            // so the pieces get smaller too. Nothing else takes nothing.
            if (++idle > kMostIdleWrites) return SystemFailure{"WriteFile", 0};
            most = std::max<std::size_t>(size / 2, 1);
            ::Sleep(kIdleMilliseconds);
            continue;
        }
        idle = 0;
        most = std::min(most * 2, kMostPerCall);
        bytes = bytes.subspan(put);
    }
    return {};
}
