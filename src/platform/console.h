#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/buffer.h"
#include "platform/file_handle.h"
#include "platform/file_name.h"
#include "platform/file_status.h"

#include "console_private.h"  // this platform's, by the include path of its build

// The tool's standard output. Its own texts are code page 1251; the
// converted file's text is code page 1251 too, or UTF-8 once UseUtf8 is
// called. Into a file or a pipe everything goes out in the run's encoding:
// the file's text as it is, and after UseUtf8 the tool's own texts and the
// names turned into UTF-8. On a terminal it is shown as the terminal wants
// it: on POSIX systems in the character set of the locale selected with
// setlocale(LC_CTYPE, ""), with '?' for what it cannot show; on a Windows
// console as UTF-16, written with WriteConsoleW, whatever the console's code
// page.
//
// Output is gathered in a buffer, every write's result checked. Without
// memory for one, POSIX systems write it as it comes; on Windows, where the
// console's text is made in it, the output counts as lost.
// After a failed write nothing more is written (what followed would be out
// of place); Close reports the failure.
class Console {
public:
    // Writes to `out`, standard output in the tool.
    explicit Console(FileHandle out);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // From now on the run's text is UTF-8: the file's, and what goes into a
    // file or a pipe.
    void UseUtf8();

    // The tool's own code page 1251 text: messages, labels, numbers.
    void WriteText(std::string_view text);
    // Text of the converted file, in the run's encoding. Where it is shown
    // converted (a terminal, a console), a UTF-8 sequence may be cut between
    // two calls: its start is held back for the next, or for Close.
    void WriteFileText(std::string_view text);
    // A file name as typed: bytes shown as they are on POSIX systems; on
    // Windows its UTF-16, shown as it is on a console, and in a file or a
    // pipe in the run's encoding, as the rest of what goes there is: UTF-8,
    // or code page 1251 with '?' for what it lacks. On a terminal or a
    // console, the control characters of a name (C0, DEL, C1), which could
    // drive it, are shown escaped, as ls shows them: "\033", and C1 on
    // Windows as its UTF-8, "\302\233".
    void WriteName(FileNameView name);

    // Whether standard output is the regular file `file`; empty when
    // standard output cannot be examined.
    std::optional<bool> WritesInto(const FileStatus& file) const;
    // From now on nothing is written, and Close reports the output as lost:
    // for a standard output that was closed, or that must not be written.
    void Silence() { failed_ = true; }

    // Writes out what is buffered and closes standard output; nothing may be
    // written after it. False when anything written to it was lost.
    bool Close();

private:
    // The bytes into the buffer, or out directly when they would not fit.
    void AppendBytes(std::string_view bytes);
    // Code page 1251 text into the buffer as UTF-8.
    void AppendCp1251AsUtf8(std::string_view text);
    // UTF-8 text for a terminal or a console that shows it converted: the
    // whole sequences it holds to ShowUtf8, and the start of one left open
    // at its end held back.
    void ShowUtf8InPieces(std::string_view text);
    // What was held back, shown as it is: nothing can complete it any more.
    void ShowHeldBack();
    // This platform's: UTF-8 text, cut only between sequences, converted for
    // the terminal or the console.
    void ShowUtf8(std::string_view text);
    void Flush();

    FileHandle out_;
    Buffer buffer_;
    std::size_t buffered_ = 0;  // bytes, or on a Windows console UTF-16 units
    bool failed_ = false;
    bool utf8_ = false;
    std::array<char, 4> heldBack_{};  // the open start of a UTF-8 sequence
    std::size_t heldBackSize_ = 0;
    // What only this platform's console has.
    TOVRUN_CONSOLE_PRIVATE_MEMBERS
};
