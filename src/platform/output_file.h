#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/file_handle.h"
#include "platform/file_name.h"
#include "platform/file_status.h"
#include "platform/system_failure.h"

#include "output_file_private.h"  // this platform's, by the include path of its build

// Where the converted text goes. The output's name is followed as the
// kernel follows it for a shell redirect, with the same protections
// (protected_symlinks, protected_fifos, protected_regular).
//
// A regular file is replaced whole: the text goes into a new file in the
// output's directory, which takes the output's name only once it is
// complete and closed, so that a run that fails or is stopped leaves the
// old output as it was (or none, when there was none). The new file gets
// the old one's owner, group, permission bits, ACL and the extended
// attributes the user may set.
//
// Written in place instead: a device, a FIFO or a terminal; and an existing
// file whose other hard links would keep the old text, that the user may
// not read (what it has cannot be known, so cannot be kept), or that a new
// file cannot stand in for: the user may not make files in its directory,
// or may not give a new file the old one's owner, group, ACL or attributes
// (which is also when a sticky directory refuses the rename), or the file
// system cannot show them. A regular file written in place keeps its old
// text until the new one is complete elsewhere and room for it is proven;
// only then is it overwritten.
//
// On Windows the new file is marked for deletion from the moment it is
// made, so that however the process ends before the commit (a failure,
// Ctrl+C, Ctrl+Break, a closed console, TerminateProcess) the system
// removes it; the mark is cleared only to move it over the old output.
// (Where the system cannot clear a mark given as the file is made, Wine
// and Windows before 10 1709, it is marked just after: a run ended between
// the two calls leaves it, empty.) A
// device, a pipe or a console (NUL, CON) is written in place. An old output
// that another program holds open is replaced all the same where the system
// renames with POSIX semantics and the holder lets it be deleted; where
// not, the whole text is copied over the old one's bytes, as cmd's >
// writes a file. So is an old output with other hard links, or whose owner
// or access list a new file could not have. One that another program holds
// without letting it be written, or has locked where a copy would be
// needed, is refused before anything is made.
class OutputFile {
public:
    enum class Opening {
        Ready,
        IsTheInput,     // nothing was created or changed
        CannotOpen,     // nothing was created or changed
        CannotReplace,  // no new file can take the output's place: the directory
                        // is append-only or immutable, or the disk is full;
                        // nothing was created or changed
    };
    // How Open went: what the run makes of it, and for any but Ready, the
    // step that stopped it.
    struct Opened {
        Opening opening = Opening::Ready;
        std::optional<SystemFailure> failure;

        static Opened CannotOpen(SystemFailure why) { return {Opening::CannotOpen, why}; }
        static Opened CannotReplace(SystemFailure why) { return {Opening::CannotReplace, why}; }
        static Opened TheInput() { return {Opening::IsTheInput, SystemFailure{"IsSameFile", 0}}; }
    };

    OutputFile() = default;
    // Removes the new file of a run that did not commit.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Prepares to write the file `name` leads to: a symbolic link stays a
    // link, and the file it points to is what gets replaced. Compares that
    // file with `input` before anything is created.
    Opened Open(const FileName& name, const FileStatus& input);

    // Whether the text goes into a regular file (a new one, or one written in
    // place), not a device, a FIFO or a terminal.
    bool WritesRegularFile() const { return regularFile_; }
    // The file that Open found under the output's name, when that is not
    // the input: the one written in place (a regular file, a device, a FIFO
    // or a terminal) or the one replaced. Empty for a new output, and for a
    // file that could not be looked at. Known as soon as Open has found it,
    // even when Open then fails.
    std::optional<FileStatus> existing() const;

    // Holds room for `bytes` in a new file, where the file system can, so
    // that a full disk shows before anything is written. Fails when there is
    // no room.
    Outcome Reserve(std::int64_t bytes);

    // Writes all of `text` after what was written before, holding more room
    // first where the file system needs it.
    Outcome Write(std::span<const char> text);

    // Puts the complete text, all that was written, in place of the old
    // output, or over it when it is written in place. On failure the old
    // output stays as it was, unless the copy over it failed halfway.
    Outcome Commit();

private:
    FileHandle file_;
    std::int64_t written_ = 0;  // bytes of the text written so far
    bool inPlace_ = false;
    bool regularFile_ = true;
    // What only this platform's output has.
    TOVRUN_OUTPUT_FILE_PRIVATE_MEMBERS
};
