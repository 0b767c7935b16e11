#pragma once

#include <cstddef>
#include <span>

// Turns converted file text, in pieces as it is written, into the -verbose
// echo: each line that is not empty, followed by "\n" (see EchoLines). A
// piece may end between the CR and the LF of a line end.
class VerboseEcho {
public:
    // Room that Echo needs for a piece of `size` bytes: a CR held back from
    // the piece before may come first.
    static constexpr std::size_t Capacity(std::size_t size) { return size + 1; }

    // `echo` must hold Capacity(fileText.size()) bytes; returns the bytes written.
    std::size_t Echo(std::span<const char> fileText, std::span<char> echo);

private:
    bool lineHasText_ = false;  // the current line has shown bytes, so its end shows too
    bool heldCr_ = false;       // the piece before ended in CR: whether it is data, the next byte tells
};
