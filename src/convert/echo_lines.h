#pragma once

#include <cstddef>
#include <span>

// What -verbose shows of converted text: each line that is not empty,
// followed by "\n". A line ends at LF, and a CR just before the LF belongs
// to the line end. `text` must not cut a CR LF in two at either end: the
// vector kernels take the byte before each LF for its CR. The run's writes
// may cut one, so VerboseEcho holds back a CR that ends a piece and itself
// ends the line of an LF that opens the next. `lineHasText` tells whether
// the line open before `text` has shown bytes, and is updated for the line
// open after it. `echo` must hold text.size() bytes; returns the bytes
// written. Runs the kernel set that ChosenKernelSet names.
std::size_t EchoLines(std::span<const char> text, std::span<char> echo, bool& lineHasText);
