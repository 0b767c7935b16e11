#pragma once

#include <iconv.h>
#include <sys/stat.h>

#include <optional>

#include <string_view>

#include "platform/buffer.h"
#include "platform/unique_fd.h"

// The tool's standard output. Its texts are code page 1251; on a terminal
// whose character set is another (taken from the locale selected with
// setlocale(LC_CTYPE, "")), they are shown converted to that character set,
// with '?' for what it cannot show. Pipes and files get the bytes unchanged.
//
// Output is gathered in a buffer (or, when there is no memory for one,
// written as it comes) and written with write(2), every result checked. After a failed write nothing more is written (what followed
// would be out of place); Close reports the failure.
class Console {
public:
    // Writes to `out`, standard output in the tool.
    explicit Console(UniqueFd out);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Code page 1251 text: messages, labels, echoed lines.
    void WriteText(std::string_view text);
    // Bytes shown as they are: file names as typed, digits.
    void WriteBytes(std::string_view bytes);

    // Whether standard output is the regular file `file`; empty when
    // standard output cannot be examined.
    std::optional<bool> WritesInto(const struct stat& file) const;
    // From now on nothing is written, and Close reports the output as lost:
    // for a standard output that was closed, or that must not be written.
    void Silence() { failed_ = true; }

    // Writes out what is buffered and closes standard output; nothing may be
    // written after it. False when anything written to it was lost.
    bool Close();

private:
    // iconv's "no converter" value, which is also what iconv_open fails with.
    static iconv_t NoConversion() { return reinterpret_cast<iconv_t>(-1); }
    void Flush();

    UniqueFd out_;
    Buffer buffer_;
    std::size_t buffered_ = 0;
    bool failed_ = false;
    iconv_t toTerminal_ = NoConversion();
};
