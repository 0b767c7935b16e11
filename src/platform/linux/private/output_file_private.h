#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_handle.h"
#include "platform/linux/staging_file.h"

// OutputFile's own members on Linux: how a new file with no name or a
// temporary one takes the output's place, and how one written in place
// gets its text.
#define TOVRUN_OUTPUT_FILE_PRIVATE_MEMBERS                                                                    \
    Opened OpenNew(const std::string& name);                                                                  \
    Opened OpenToReplace(const std::string& name, const struct stat& existing, const FileStatus& input);       \
    Opened OpenInPlace(const std::string& name, const FileStatus& input);                                     \
    /* Why the old output, open in replaced_, may not be replaced; none when it may. */                      \
    std::optional<Opened> RefusalToReplace() const;                                                           \
    /* Makes the new file; fails with the call of the last attempt. */                                       \
    Outcome CreateNew(mode_t mode);                                                                           \
    /* Removes the new file made so far, if any. */                                                          \
    void Discard();                                                                                           \
    /* The new file's path through /proc, by which a file with no name is linked in. */                      \
    std::string ProcPath() const;                                                                             \
    /* Links the file with no name in under the output's name; linkat's EEXIST when it is taken. */         \
    Outcome LinkAsOutput();                                                                                   \
    Outcome GiveTemporaryName();                                                                              \
    /* As a text outgrows the room Reserve held (its LFs made CR LF), holds room for its first `bytes` too: */ \
    /* ext4 writes all of a new file out, at once, when it is renamed over an old output with some of its */    \
    /* text not yet given a place. False when there is no room. */                                            \
    bool ExtendReservation(std::int64_t bytes);                                                               \
    /* Holds room for [from, from + bytes) and counts it as held. */                                         \
    bool HoldRoom(std::int64_t from, std::int64_t bytes);                                                     \
    /* Copies the complete new file over the output it was to replace. */                                    \
    Outcome OverwriteReplaced(std::int64_t size);                                                             \
                                                                                                              \
    FileHandle directory_;                                                                                    \
    /* in place: the output, untouched until Commit; file_ stages the text */                                \
    FileHandle target_;                                                                                       \
    /* room held from the start, some of it beyond the text until Commit */                                  \
    std::int64_t reservedBytes_ = 0;                                                                          \
    /* append-only or immutable: no name can be removed from it */                                           \
    bool directoryIsFixed_ = false;                                                                           \
    std::string name_;          /* the output's name in directory_ */                                        \
    std::string temporaryName_; /* the new file's name there, while it has one */                            \
    FileHandle replaced_;       /* the output that the new file replaces, open for reading */                \
    /* the old output as the run looks at it: the one replaced, or the one written in place */              \
    std::optional<struct stat> existing_;                                                                     \
    /* what existing() tells: the file found under the output's name */                                      \
    std::optional<FileStatus> found_;                                                                         \
    NameToRemove stagingName_; /* the staging file's, should it have kept one */
