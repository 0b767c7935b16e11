#pragma once

#include <cstddef>
#include <span>

#include "convert/echo_lines.h"

// Turns converted file text, in pieces as it is written, into the -verbose
// echo: each line that is not empty, followed by "\n" (see EchoLines). A
// piece may end between the CR and the LF of a line end; the echo is the
// same as that of the whole text at once.
class VerboseEcho {
public:
    using EchoKernel = decltype(&EchoLines);

    // Runs EchoLines, or the echo of one kernel set, as the tests of each set do.
    explicit VerboseEcho(EchoKernel echoLines = EchoLines) : echoLines_(echoLines) {}

    // Room that Echo needs for a piece of `size` bytes: a CR held back from
    // the piece before may come first.
    static constexpr std::size_t Capacity(std::size_t size) { return size + 1; }

    // `echo` must hold Capacity(fileText.size()) bytes; returns the bytes written.
    std::size_t Echo(std::span<const char> fileText, std::span<char> echo);

private:
    EchoKernel echoLines_;
    bool lineHasText_ = false;  // the current line has shown bytes, so its end shows too
    bool heldCr_ = false;       // the piece before ended in CR: whether it is data, the next byte tells
};
