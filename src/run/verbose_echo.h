#pragma once

#include <cstddef>
#include <span>

// Turns converted file text, block by block, into the -verbose echo: each
// line that is not empty, followed by "\n" (see EchoLines).
class VerboseEcho {
public:
    // `echo` must hold fileText.size() bytes; returns the bytes written.
    std::size_t Echo(std::span<const char> fileText, std::span<char> echo);

private:
    bool lineHasText_ = false;  // the current line has shown bytes, so its end shows too
};
