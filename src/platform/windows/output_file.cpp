#include "platform/output_file.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/windows/file_identity.h"
#include "platform/windows/file_security.h"
#include "platform/windows/temporary_name.h"
#include "platform/windows/text_encoding.h"

namespace {

// Random names collide only when someone has made one on purpose, or a
// leftover is there; a few more tries get past either.
constexpr int kNameAttempts = 16;

// Anyone may go on reading and writing a file the tool has open, or rename it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the new file takes over from the old output. Read-only is not among
// them: such an output is refused.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool IsNoRoom(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// The directory part of `path`, with its separator: empty for a bare name.
std::wstring DirectoryOf(const std::wstring& path) {
    const std::size_t last = path.find_last_of(L"\\/:");
    return last == std::wstring::npos ? std::wstring() : path.substr(0, last + 1);
}

// The name that the file behind `file` has, links followed.
std::optional<std::wstring> FinalNameOf(HANDLE file) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::nullopt;
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(length);  // the room it needs, its terminating zero counted
    }
}

// Gives the open `file` the name `target` (a full name, or one relative to
// the current directory, as the output's name was taken), in place of the
// file that has it.
bool RenameOver(HANDLE file, const std::wstring& target) {
    const std::size_t nameBytes = target.size() * sizeof(wchar_t);
    const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t);
    std::vector<std::uint64_t> storage((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, target.c_str(), nameBytes + sizeof(wchar_t));
    return ::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(size)) != 0;
}

}  // namespace

OutputFile::~OutputFile() = default;  // closing the new file removes it, as it is marked

std::optional<FileStatus> OutputFile::existing() const { return existing_; }

OutputFile::Opening OutputFile::Open(const std::string& name, const FileStatus& input) {
    const std::optional<std::wstring> target = Utf16FromUtf8(name);
    if (!target) return Opening::CannotOpen;
    target_ = *target;
    // Opened only to look at it: that asks nothing of other programs' sharing.
    const FileHandle found(::CreateFileW(target_.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!found) return ::GetLastError() == ERROR_FILE_NOT_FOUND ? CreateNew() : Opening::CannotOpen;
    const std::optional<FileStatus> status = StatusOf(found.get());
    if (!status) return Opening::CannotOpen;
    if (IsSameFile(*status, input)) return Opening::IsTheInput;
    if (::GetFileType(found.get()) != FILE_TYPE_DISK) return OpenInPlace(target_, input);
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(found.get(), &information)) return Opening::CannotOpen;
    // A directory is no output; nor is a read-only file, which the user
    // would have to make writable first.
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return Opening::CannotOpen;
    }
    // The old output must be one that may be written and replaced now: a
    // program holding it open without sharing writes or deletion keeps it,
    // and the run stops before anything is made. The open changes nothing.
    const FileHandle replaceable(::CreateFileW(target_.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL, kShareAll,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
    if (!replaceable) return Opening::CannotOpen;
    const std::optional<FileStatus> replaced = StatusOf(replaceable.get());
    if (!replaced || !IsSameFile(*replaced, *status)) return Opening::CannotOpen;
    std::optional<KeptAccess> access = KeptAccess::Of(replaceable.get());
    if (!access) return Opening::CannotOpen;
    // A symbolic link stays a link: the file it leads to is what is
    // replaced, by a new file made beside it.
    const std::optional<std::wstring> finalName = FinalNameOf(replaceable.get());
    if (!finalName) return Opening::CannotOpen;
    target_ = *finalName;
    existing_ = replaced;
    keptAttributes_ = information.dwFileAttributes & kKeptAttributes;
    return CreateNew(access->attributes());
}

OutputFile::Opening OutputFile::OpenInPlace(const std::wstring& target, const FileStatus& input) {
    inPlace_ = true;
    regularFile_ = false;
    file_ = FileHandle(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    if (!file_) return Opening::CannotOpen;
    const std::optional<FileStatus> opened = StatusOf(file_.get());
    if (!opened) return Opening::CannotOpen;
    if (IsSameFile(*opened, input)) return Opening::IsTheInput;
    return Opening::Ready;
}

OutputFile::Opening OutputFile::CreateNew(SECURITY_ATTRIBUTES* security) {
    const std::wstring directory = DirectoryOf(target_);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::optional<std::wstring> name = RandomTemporaryName();
        if (!name) return Opening::CannotOpen;
        temporary_ = directory + *name;
        // Shared with no one: nobody else may open, move or replace it, and
        // it is renamed through this handle.
        file_ = FileHandle(::CreateFileW(temporary_.c_str(), GENERIC_WRITE | DELETE, 0, security, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file_) {
            if (MarkForDeletion(true)) return Opening::Ready;
            // Unmarked, it is removed by name; it has no text yet.
            file_ = FileHandle();
            ::DeleteFileW(temporary_.c_str());
            temporary_.clear();
            return Opening::CannotOpen;
        }
        const DWORD error = ::GetLastError();
        temporary_.clear();
        if (IsNoRoom(error)) return Opening::CannotReplace;
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return Opening::CannotOpen;
    }
    return Opening::CannotOpen;
}

bool OutputFile::MarkForDeletion(bool deleted) {
    FILE_DISPOSITION_INFO disposition{.DeleteFile = static_cast<BOOLEAN>(deleted)};
    return ::SetFileInformationByHandle(file_.get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool OutputFile::Reserve(std::int64_t bytes) {
    if (inPlace_ || bytes <= 0) return true;
    // The room is held on the disk, not the file's length: what is not
    // written is given back when the file is closed.
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = bytes;
    if (::SetFileInformationByHandle(file_.get(), FileAllocationInfo, &allocation, sizeof allocation)) return true;
    // Not every file system can, and the text then takes its room as it comes.
    return !IsNoRoom(::GetLastError());
}

// NTFS costs nothing at the move for text written past the room held.
bool OutputFile::ExtendReservation(std::int64_t /*bytes*/) { return true; }

// The new file is as long as what was written into it, and a device written
// in place has no length to cut: the size is not needed here.
bool OutputFile::Commit(std::int64_t /*size*/) {
    if (inPlace_) return file_.Close();
    if (keptAttributes_ != 0) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = keptAttributes_;
        if (!::SetFileInformationByHandle(file_.get(), FileBasicInfo, &basic, sizeof basic)) return false;
    }
    // NTFS, unlike ext4, does not see to it that a file renamed over another
    // has its data on the disk first: after a power loss the old output's
    // name could hold nothing. Written out before the move, it holds one
    // text or the other.
    if (!::FlushFileBuffers(file_.get())) return false;
    // A rename of the file this handle holds, not of a name, which another
    // program could have given to a file of its own; and not ReplaceFileW,
    // which wants the new file closed (unmarked, it could then be left
    // behind) and when it fails halfway can leave the old output under
    // neither name. What ReplaceFileW would carry over besides, the old
    // file's attributes and access control list, the new file has already;
    // its owner is the user who ran the tool, and the old file's creation
    // time, encryption, compression and other streams are not kept.
    if (!MarkForDeletion(false)) return false;
    if (!RenameOver(file_.get(), target_)) {
        // Marked again, it goes when it is closed; should that fail too,
        // no call is left that could remove a file no one else may open.
        static_cast<void>(MarkForDeletion(true));
        return false;
    }
    temporary_.clear();
    return file_.Close();
}
