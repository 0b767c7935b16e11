#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_handle.h"
#include "platform/file_status.h"

// OutputFile's own members on Windows: how a new file, marked for deletion,
// takes the output's place, or has its text copied over the old one's.
#define TOVRUN_OUTPUT_FILE_PRIVATE_MEMBERS                                                      \
    Opened OpenNew();                                                                           \
    Opened OpenToReplace(FileHandle found);                                                     \
    /* Makes the new file beside `target_`, marked for deletion, with the access control */   \
    /* list `security` holds (its directory's when null). */                                   \
    Opened CreateNew(struct _SECURITY_ATTRIBUTES* security = nullptr);                          \
    /* Writes the new file's `size` bytes over the old output's own. */                        \
    Outcome CopyOver(std::int64_t size);                                                        \
    /* CopyOver's part while the old output, open in `old`, is locked. */                      \
    Outcome CopyOverLocked(const FileHandle& old, std::int64_t size);                           \
    /* Sets or clears the new file's mark for deletion when it is closed. */                   \
    bool MarkForDeletion(bool deleted);                                                         \
                                                                                                \
    std::wstring target_;                 /* the output's name */                              \
    FileHandle directory_;                /* the output's directory */                         \
    std::wstring temporary_;              /* the new file's name, while it has one */          \
    std::optional<FileStatus> existing_;  /* the old output */                                 \
    unsigned long keptAttributes_ = 0;    /* of the old output, for the new file */            \
    bool copyOver_ = false;               /* the old output is written over, not replaced */   \
    bool markedOnClose_ = false;          /* the new file made with FILE_FLAG_DELETE_ON_CLOSE */
