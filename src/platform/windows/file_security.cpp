/*
 * Reads the owner and the access list of an open file through GetSecurityInfo, which allocates a
 * descriptor that its other results point into. The ownership check compares that owner with the
 * process token's two SIDs and frees the descriptor on return, while KeptAccess keeps its own for
 * a later CreateFileW.
 */
#include "platform/windows/file_security.h"

#include <aclapi.h>

#include <vector>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};

// What the process's token holds of `kind` (TokenUser, TokenOwner), in
// `information`'s room.
bool TokenInformation(TOKEN_INFORMATION_CLASS kind, std::vector<unsigned char>& information) {
    HANDLE opened = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened)) return false;
    const std::unique_ptr<void, HandleCloser> token(opened);
    // Given no room, this call fails and only reports the size needed, which varies with the
    // length of the SID.
    DWORD size = 0;
    ::GetTokenInformation(opened, kind, nullptr, 0, &size);
    if (size == 0) return false;
    information.resize(size);
    return ::GetTokenInformation(opened, kind, information.data(), size, &size) != 0;
}

}  // namespace

std::optional<bool> IsOwnedByThisUser(HANDLE file) {
    PSID fileOwner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &fileOwner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::unique_ptr<void, LocalFreer> held(descriptor);
    std::vector<unsigned char> user;
    std::vector<unsigned char> owner;
    if (!TokenInformation(TokenUser, user) || !TokenInformation(TokenOwner, owner)) return std::nullopt;
    // Both SIDs lie inside the vectors, and fileOwner inside the descriptor, so all three must
    // outlive the comparisons.
    return ::EqualSid(fileOwner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid) ||
           ::EqualSid(fileOwner, reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner);
}

std::optional<KeptAccess> KeptAccess::Of(HANDLE file) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The descriptor holds the list and its control bits, SE_DACL_PROTECTED
    // among them: whether the new file takes its directory's entries.
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    KeptAccess kept;
    kept.descriptor_.reset(descriptor);
    // The attributes borrow the descriptor that descriptor_ owns. Moving kept leaves that block
    // where it is, so the pointer stays good for as long as the owner lives.
    kept.attributes_ = {.nLength = sizeof kept.attributes_, .lpSecurityDescriptor = descriptor, .bInheritHandle = FALSE};
    return kept;
}
