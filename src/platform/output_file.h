#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

// Where the converted text goes. A regular file is replaced whole: the text
// goes into a new file in the output's directory, which takes the output's
// name only once it is complete and closed, so that a run that fails or is
// stopped leaves the old output as it was (or none, when there was none).
// A device, a FIFO or a terminal is written in place, and so is an existing
// file in a directory where no new file can be made.
class OutputFile {
public:
    enum class Opening {
        Ready,
        IsTheInput,   // nothing was created
        CannotOpen,   // nothing was created
        CannotEmpty,  // an output written in place could not be emptied
    };

    OutputFile() = default;
    // Removes the new file of a run that did not commit.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Prepares to write the file `name` leads to: a symbolic link stays a
    // link, and the file it points to is what gets replaced. Compares that
    // file with `input` before anything is created.
    Opening Open(const std::string& name, const struct stat& input);

    const UniqueFd& file() const { return file_; }
    // Whether the text goes into a regular file (a new one, or one written in
    // place), not a device, a FIFO or a terminal.
    bool WritesRegularFile() const { return regularFile_; }

    // Lays out room for `bytes` in a new file, where the file system can, so
    // that a full disk shows before anything is written. False when there
    // is no room.
    bool Reserve(std::int64_t bytes);

    // Puts the complete text, `size` bytes, in place of the old output. The
    // new file takes the old one's permission bits, and its owner and group
    // as far as the user may set them. False on failure, and the old output
    // stays.
    bool Commit(std::int64_t size);

private:
    Opening OpenInPlace(const std::string& path, const struct stat& input);
    // Makes the new file; returns 0, or the errno of the last attempt.
    int CreateNew(mode_t mode);
    // The new file's path through /proc, by which a file with no name is linked in.
    std::string ProcPath() const;
    bool GiveTemporaryName();
    bool TakeOwnerAndMode(const struct stat& old);

    UniqueFd directory_;
    UniqueFd file_;
    bool inPlace_ = false;
    bool regularFile_ = true;
    bool reserved_ = false;  // the new file may be longer than its text
    std::string name_;                    // the output's name in directory_
    std::string temporaryName_;           // the new file's name there, while it has one
    std::optional<struct stat> replaced_;  // the output that the new file replaces
};
