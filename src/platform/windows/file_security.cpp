#include "platform/windows/file_security.h"

#include <aclapi.h>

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
    kept.attributes_ = {.nLength = sizeof kept.attributes_, .lpSecurityDescriptor = descriptor, .bInheritHandle = FALSE};
    return kept;
}
