#include "platform/output_file.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/buffer.h"
#include "platform/file_io.h"
#include "platform/windows/console_control.h"
#include "platform/windows/file_identity.h"
#include "platform/windows/file_rename.h"
#include "platform/windows/file_security.h"
#include "platform/windows/native_name.h"
#include "platform/windows/temporary_name.h"

namespace {

// Random names collide only when someone has made one on purpose, or a
// leftover is there; a few more tries get past either.
constexpr int kNameAttempts = 16;

// Anyone may go on reading and writing a file the tool has open, or rename it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A program that holds a file without letting it be written may do so for
// a moment only, as a virus scanner does: so long it is tried again.
constexpr int kSharingAttempts = 10;
// Another run of the tool that copies its text into the same output locks
// all of it while it does: so long, at most, it is waited for (twenty runs
// at once, each writing its copy out to the disk, took seconds).
constexpr int kLockAttempts = 500;
constexpr DWORD kPauseMilliseconds = 20;

// What the new file takes over from the old output. Read-only is not among
// them: such an output is refused. Nor is the archive attribute: a new text
// is one for backup tools to take, as any new file is.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The pieces in which a text is copied into an old output.
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

using Opened = OutputFile::Opened;
using Opening = OutputFile::Opening;

bool IsNoRoom(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

SystemFailure Failure(std::string_view call, DWORD error) { return {call, static_cast<int>(error)}; }
// The failure of the call `call` just made.
SystemFailure Failure(std::string_view call) { return Failure(call, ::GetLastError()); }

// The directory part of `path`, with its separator: empty for a bare name.
std::wstring DirectoryOf(const std::wstring& path) {
    const std::size_t last = path.find_last_of(L"\\/:");
    return last == std::wstring::npos ? std::wstring() : path.substr(0, last + 1);
}

// Whether `directory` is the root of a volume named by its GUID path,
// \\?\Volume{...}\, without which it names the volume itself.
bool IsVolumeGuidRoot(const std::wstring& directory) {
    constexpr std::wstring_view kVolumePrefix = L"\\\\?\\Volume{";
    return directory.starts_with(kVolumePrefix) && directory.find(L'\\', kVolumePrefix.size()) == directory.size() - 1;
}

// The name by which `directory` (DirectoryOf's) is opened: without its
// last separator but where that is a root's (C:\, \ or a volume's GUID
// path), and "." for none.
std::wstring DirectoryToOpen(const std::wstring& directory) {
    if (directory.empty()) return L".";
    const bool endsInSeparator = directory.back() == L'\\' || directory.back() == L'/';
    if (!endsInSeparator || directory.size() == 1 || directory[directory.size() - 2] == L':' ||
        IsVolumeGuidRoot(directory)) {
        return directory;
    }
    return directory.substr(0, directory.size() - 1);
}

// Opens the existing file `name`, trying again for a moment while a
// sharing violation keeps it.
FileHandle OpenWhileShared(const std::wstring& name, DWORD access, DWORD sharing) {
    for (int attempt = 1;; ++attempt) {
        FileHandle file(::CreateFileW(name.c_str(), access, sharing, nullptr, OPEN_EXISTING, 0, nullptr));
        if (file || ::GetLastError() != ERROR_SHARING_VIOLATION || attempt == kSharingAttempts) return file;
        ::Sleep(kPauseMilliseconds);
    }
}

// Locks all of `file` for this handle alone, waiting while another holds a
// lock on it.
bool LockWhole(HANDLE file, OVERLAPPED& whole) {
    for (int attempt = 1;; ++attempt) {
        if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
            return true;
        }
        if (::GetLastError() != ERROR_LOCK_VIOLATION || attempt == kLockAttempts) return false;
        ::Sleep(kPauseMilliseconds);
    }
}

// Whether another program holds the file `name` without letting it be
// deleted, and so replaced (a POSIX rename needs that too).
bool IsHeldAgainstDeletion(const std::wstring& name) {
    const FileHandle probe(::CreateFileW(name.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    return !probe && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// Whether the file system of `file` replaces a file with POSIX semantics,
// whoever holds it open (FILE_SUPPORTS_POSIX_UNLINK_RENAME, which NTFS has
// since Windows 10 1709). Without, any other handle on the old output keeps
// it from being replaced.
bool HasPosixRenames(HANDLE file) {
    constexpr DWORD kSupportsPosixUnlinkRename = 0x00000400;  // left out of MinGW's headers
    DWORD flags = 0;
    return ::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & kSupportsPosixUnlinkRename) != 0;
}

// Whether no other handle has a lock on `file`, or lets go of it within
// the while that LockWhole waits.
bool IsFreeOfLocks(HANDLE file) {
    OVERLAPPED whole{};
    return LockWhole(file, whole) && ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

// The name that the file behind `file` has, links followed, with its
// volume named as `volume` asks (VOLUME_NAME_DOS or VOLUME_NAME_GUID).
std::optional<std::wstring> FinalNameOf(HANDLE file, DWORD volume) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                                         FILE_NAME_NORMALIZED | volume);
        if (length == 0) return std::nullopt;
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(length);  // the room it needs, its terminating zero counted
    }
}

// The name of the file behind `file`: by its drive letter, or where its
// volume has none (ERROR_PATH_NOT_FOUND), by the volume's GUID path,
// \\?\Volume{...}\, which network shares lack but every local volume has.
std::optional<std::wstring> FinalNameOf(HANDLE file) {
    std::optional<std::wstring> name = FinalNameOf(file, VOLUME_NAME_DOS);
    if (!name && ::GetLastError() == ERROR_PATH_NOT_FOUND) name = FinalNameOf(file, VOLUME_NAME_GUID);
    return name;
}

bool SetDisposition(HANDLE file, bool deleted) {
    FILE_DISPOSITION_INFO disposition{.DeleteFile = static_cast<BOOLEAN>(deleted)};
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Sets or clears the deletion on close that FILE_FLAG_DELETE_ON_CLOSE
// gave `file`: FILE_DISPOSITION_INFO_EX's FILE_DISPOSITION_FLAG_ON_CLOSE,
// which Windows has since 10 1709, and which FILE_DISPOSITION_INFO cannot.
bool SetDeleteOnClose(HANDLE file, bool deleted) {
    constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);  // left out of MinGW's enum
    FILE_DISPOSITION_INFO_EX disposition{};
    disposition.Flags = FILE_DISPOSITION_FLAG_ON_CLOSE | (deleted ? FILE_DISPOSITION_FLAG_DELETE : 0);
    return ::SetFileInformationByHandle(file, kFileDispositionInfoEx, &disposition, sizeof disposition) != 0;
}

bool SetAttributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO basic{};  // times of 0 are left as they are
    basic.FileAttributes = attributes;
    return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Holds room for `bytes` in `file`, more than it has, where the file
// system can: fails only when the disk has none.
Outcome HoldRoom(HANDLE file, std::int64_t bytes) {
    FILE_STANDARD_INFO standard;
    if (!::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
        return Failure("GetFileInformationByHandleEx");
    }
    // An allocation below the file's end would cut it.
    if (bytes <= standard.AllocationSize.QuadPart || bytes <= standard.EndOfFile.QuadPart) return {};
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = bytes;
    if (::SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) return {};
    const DWORD error = ::GetLastError();
    if (IsNoRoom(error)) return Failure("SetFileInformationByHandle", error);
    return {};
}

bool Rewind(HANDLE file) { return ::SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN) != 0; }

// All of `from`, from its start, over the start of `to`.
Outcome CopyAll(const FileHandle& from, const FileHandle& to) {
    std::optional<Buffer> buffer = Buffer::Allocate(kCopyPiece);
    if (!buffer) return Failure("Buffer::Allocate", ERROR_NOT_ENOUGH_MEMORY);
    if (!Rewind(from.get()) || !Rewind(to.get())) return Failure("SetFilePointerEx");
    for (;;) {
        const ReadCount got = ReadSome(from, buffer->bytes());
        if (!got) return got.failure();
        if (*got == 0) return {};
        if (Outcome wrote = WriteAll(to, buffer->bytes().first(*got)); !wrote) return wrote;
    }
}

Outcome CutAt(HANDLE file, std::int64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    if (::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)) return {};
    return Failure("SetFileInformationByHandle");
}

Outcome MarkForBackup(HANDLE file) {
    FILE_BASIC_INFO basic;
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        return Failure("GetFileInformationByHandleEx");
    }
    if (SetAttributes(file, basic.FileAttributes | FILE_ATTRIBUTE_ARCHIVE)) return {};
    return Failure("SetFileInformationByHandle");
}

}  // namespace

OutputFile::~OutputFile() = default;  // closing the new file removes it, as it is marked

std::optional<FileStatus> OutputFile::existing() const { return existing_; }

OutputFile::Opened OutputFile::Open(const FileName& name, const FileStatus& input) {
    const std::optional<std::wstring> target = NativeName(name);
    if (!target) return Opened::CannotOpen({"NativeName", ERROR_INVALID_NAME});
    target_ = *target;
    // The output is opened once, and what it is is read from that handle: a
    // second open could find another file, or none, where the first took a
    // pipe's only instance or a port that takes one user. It asks for what
    // the run will do, write it, by a new file or in place; not for
    // deletion, since a program that keeps that from it leaves it to be
    // written in place.
    constexpr DWORD kToWrite = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    FileHandle found = OpenWhileShared(target_, kToWrite | READ_CONTROL, kShareAll);
    // A user who may write the file but not read its access list writes it
    // all the same, as a redirect would (OpenToReplace then writes it over).
    if (!found && ::GetLastError() == ERROR_ACCESS_DENIED) found = OpenWhileShared(target_, kToWrite, kShareAll);
    if (!found) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return OpenNew();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
            return Opened::CannotOpen(Failure("CreateFileW", error));
        }
        // A file that may not be written, now or by this user, is known all
        // the same: it may be the input, or standard output, which cmd's
        // redirect may hold so.
        const std::optional<FileStatus> held = StatusOfHeld(target_);
        if (held && IsSameFile(*held, input)) return Opened::TheInput();
        existing_ = held;
        return Opened::CannotOpen(Failure("CreateFileW", error));
    }
    const std::optional<FileStatus> status = StatusOf(found.get());
    if (!status) return Opened::CannotOpen(Failure("StatusOf"));
    if (IsSameFile(*status, input)) return Opened::TheInput();
    // Known before anything else can fail, so that standard output going
    // into it is what the run reports then.
    existing_ = status;
    if (::GetFileType(found.get()) != FILE_TYPE_DISK) {
        // A device, a pipe or a console is written in place, through this handle.
        inPlace_ = true;
        regularFile_ = false;
        file_ = std::move(found);
        return {};
    }
    return OpenToReplace(std::move(found));
}

OutputFile::Opened OutputFile::OpenNew() {
    // A name that is there and leads to no file is a symbolic link to none,
    // whose target could be anywhere: refused, with what the open found.
    if (::GetFileAttributesW(target_.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return Opened::CannotOpen({"CreateFileW", ERROR_FILE_NOT_FOUND});
    }
    return CreateNew();
}

OutputFile::Opened OutputFile::OpenToReplace(FileHandle found) {
    FILE_BASIC_INFO basic;
    if (!::GetFileInformationByHandleEx(found.get(), FileBasicInfo, &basic, sizeof basic)) {
        return Opened::CannotOpen(Failure("GetFileInformationByHandleEx"));
    }
    // A directory is no output; nor is a read-only file, which the user
    // would have to make writable first (an administrator's open for
    // writing may have let it through). Either is refused as an open for
    // writing refuses it.
    if ((basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return Opened::CannotOpen({"FileBasicInfo", ERROR_ACCESS_DENIED});
    }
    FILE_STANDARD_INFO standard;
    if (!::GetFileInformationByHandleEx(found.get(), FileStandardInfo, &standard, sizeof standard)) {
        return Opened::CannotOpen(Failure("GetFileInformationByHandleEx"));
    }
    std::optional<KeptAccess> access = KeptAccess::Of(found.get());
    const std::optional<bool> ownedByThisUser = IsOwnedByThisUser(found.get());
    // Other names of the old output would keep the old text; a new file
    // could not have another user's ownership, nor an access list that
    // cannot be read: such an output is written over, as a redirect writes
    // it.
    copyOver_ = standard.NumberOfLinks > 1 || !access || ownedByThisUser != true;
    // A symbolic link stays a link: the file it leads to is what is
    // replaced, by a new file made beside it.
    const DWORD nameAttributes = ::GetFileAttributesW(target_.c_str());
    if (nameAttributes == INVALID_FILE_ATTRIBUTES) return Opened::CannotOpen(Failure("GetFileAttributesW"));
    if ((nameAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const std::optional<std::wstring> finalName = FinalNameOf(found.get());
        if (!finalName) return Opened::CannotOpen(Failure("GetFinalPathNameByHandleW"));
        target_ = *finalName;
    }
    // An old output that is to be written over, or that could be held so
    // that it cannot be replaced (by a program that shares it without
    // deletion, or by any program where renames are not POSIX ones), and
    // that has part locked, which keeps it from being written, cannot get
    // its text.
    const bool mayNeedCopy = copyOver_ || !HasPosixRenames(found.get()) || IsHeldAgainstDeletion(target_);
    if (mayNeedCopy && !IsFreeOfLocks(found.get())) return Opened::CannotOpen(Failure("LockFileEx"));
    keptAttributes_ = basic.FileAttributes & kKeptAttributes;
    // Held open no longer: on a system without POSIX renames, a handle of
    // its own would keep the old output from being replaced.
    if (Outcome closed = found.Close(); !closed) return Opened::CannotOpen(closed.failure());
    return CreateNew(access ? access->attributes() : nullptr);
}

OutputFile::Opened OutputFile::CreateNew(SECURITY_ATTRIBUTES* security) {
    const std::wstring directory = DirectoryOf(target_);
    // The new file is moved by a name relative to this handle.
    directory_ = FileHandle(::CreateFileW(DirectoryToOpen(directory).c_str(), FILE_TRAVERSE | SYNCHRONIZE, kShareAll,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!directory_) return Opened::CannotOpen(Failure("CreateFileW"));
    // Marked as it is made, so that no moment is left in which a run ended
    // from outside leaves it behind; where the system could not take that
    // mark off again (Wine, Windows before 10 1709), marked just after.
    bool markedAsMade = true;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::optional<std::wstring> name = RandomTemporaryName();
        if (!name) return Opened::CannotOpen({"BCryptGenRandom", ERROR_GEN_FAILURE});
        temporary_ = directory + *name;
        // Made and marked before a Ctrl+C can end the run in between.
        const ConsoleControlHeld held;
        // Shared with no one: nobody else may open, move or replace it, and
        // it is renamed through this handle. Read back for a copy into an
        // output that cannot be replaced.
        // Hidden until it takes the output's name, when its attributes are set.
        const DWORD flags = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | (markedAsMade ? FILE_FLAG_DELETE_ON_CLOSE : 0);
        file_ = FileHandle(::CreateFileW(temporary_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, security,
                                         CREATE_NEW, flags, nullptr));
        if (file_) {
            markedOnClose_ = markedAsMade;
            // Marked again, as it is, to learn that the mark can be taken off.
            if (MarkForDeletion(true)) return {};
            const SystemFailure marking = Failure("SetFileInformationByHandle");
            if (markedAsMade) {
                file_ = FileHandle();  // closed, and so removed
                markedAsMade = false;
                continue;
            }
            // Unmarked, it is removed by name; it has no text yet.
            file_ = FileHandle();
            ::DeleteFileW(temporary_.c_str());
            temporary_.clear();
            return Opened::CannotOpen(marking);
        }
        const DWORD error = ::GetLastError();
        temporary_.clear();
        if (IsNoRoom(error)) return Opened::CannotReplace(Failure("CreateFileW", error));
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return Opened::CannotOpen(Failure("CreateFileW", error));
        }
    }
    return Opened::CannotOpen({"CreateFileW", ERROR_FILE_EXISTS});
}

bool OutputFile::MarkForDeletion(bool deleted) {
    return markedOnClose_ ? SetDeleteOnClose(file_.get(), deleted) : SetDisposition(file_.get(), deleted);
}

Outcome OutputFile::Reserve(std::int64_t bytes) {
    if (inPlace_ || bytes <= 0) return {};
    // The room is held on the disk, not the file's length: what is not
    // written is given back when the file is closed.
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = bytes;
    if (::SetFileInformationByHandle(file_.get(), FileAllocationInfo, &allocation, sizeof allocation)) return {};
    // Not every file system can, and the text then takes its room as it comes.
    const DWORD error = ::GetLastError();
    if (IsNoRoom(error)) return Failure("SetFileInformationByHandle", error);
    return {};
}

// NTFS costs nothing at the move for text written past the room held: no
// more is asked for as the text grows.
Outcome OutputFile::Write(std::span<const char> text) {
    if (Outcome wrote = WriteAll(file_, text); !wrote) return wrote;
    written_ += static_cast<std::int64_t>(text.size());
    return {};
}

Outcome OutputFile::Commit() {
    const std::int64_t size = written_;
    if (inPlace_) return file_.Close();
    // The new file, still marked, goes when it is closed.
    if (copyOver_) {
        if (Outcome copied = CopyOver(size); !copied) return copied;
        return file_.Close();
    }
    if (!SetAttributes(file_.get(), keptAttributes_ | FILE_ATTRIBUTE_ARCHIVE)) {
        return Failure("SetFileInformationByHandle");
    }
    // NTFS, unlike ext4, does not see to it that a file renamed over another
    // has its data on the disk first: after a power loss the old output's
    // name could hold nothing. Written out before the move, it holds one
    // text or the other.
    if (!::FlushFileBuffers(file_.get())) return Failure("FlushFileBuffers");
    // A rename of the file this handle holds, not of a name, which another
    // program could have given to a file of its own; and not ReplaceFileW,
    // which wants the new file closed (unmarked, it could then be left
    // behind) and when it fails halfway can leave the old output under
    // neither name. What ReplaceFileW would carry over besides, the old
    // file's attributes and access control list, the new file has already;
    // its owner is the user who ran the tool, and the old file's creation
    // time, encryption, compression and other streams are not kept.
    Renamed renamed;
    {
        // Unmarked only while it is moved: a Ctrl+C waits until it is
        // renamed, or marked again.
        const ConsoleControlHeld held;
        if (!MarkForDeletion(false)) return Failure("SetFileInformationByHandle");
        renamed = RenameInto(file_.get(), directory_.get(), target_.substr(DirectoryOf(target_).size()));
        if (renamed.renaming == Renaming::Done) temporary_.clear();
        // Marked again, it goes when it is closed; should that fail too, no
        // call is left that could remove a file no one else may open.
        if (renamed.renaming != Renaming::Done && !MarkForDeletion(true)) return Failure("SetFileInformationByHandle");
    }
    if (renamed.renaming == Renaming::Done) return file_.Close();
    if (renamed.renaming == Renaming::Failed) return *renamed.failure;
    if (Outcome copied = CopyOver(size); !copied) return copied;
    return file_.Close();
}

// An old output that another program holds open, so that it cannot be
// replaced, gets the text in place, as cmd's > would give it: the text is
// whole by now, and the copy starts only once nothing but a failing disk
// can stop it halfway.
Outcome OutputFile::CopyOver(std::int64_t size) {
    FileHandle old = OpenWhileShared(target_, GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll);
    if (!old) return Failure("CreateFileW");
    const std::optional<FileStatus> status = StatusOf(old.get());
    if (!status) return Failure("StatusOf");
    // Another program has put what is no file on a disk in its place.
    if (!status->regular) return Failure("StatusOf", ERROR_INVALID_FUNCTION);
    // Locked whole, it is written by no other handle meanwhile, another run
    // of the tool that copies into it among them; and a range that another
    // program has locked, which would refuse the writes halfway, refuses
    // the lock first.
    OVERLAPPED whole{};
    if (!LockWhole(old.get(), whole)) return Failure("LockFileEx");
    Outcome copied;
    {
        // A Ctrl+C waits until the old text has been written over whole.
        const ConsoleControlHeld held;
        copied = CopyOverLocked(old, size);
    }
    if (!::UnlockFileEx(old.get(), 0, MAXDWORD, MAXDWORD, &whole) && copied) copied = Failure("UnlockFileEx");
    if (!copied) return copied;
    return old.Close();
}

Outcome OutputFile::CopyOverLocked(const FileHandle& old, std::int64_t size) {
    // Cut (or grown) to the new length before a byte is written: a program
    // that has the file mapped keeps it from being cut (SetEndOfFile wants
    // every view unmapped), and so refuses the copy while the old text is
    // still whole.
    if (Outcome held = HoldRoom(old.get(), size); !held) return held;
    if (Outcome cut = CutAt(old.get(), size); !cut) return cut;
    if (Outcome copied = CopyAll(file_, old); !copied) return copied;
    if (Outcome marked = MarkForBackup(old.get()); !marked) return marked;
    if (!::FlushFileBuffers(old.get())) return Failure("FlushFileBuffers");
    return {};
}
