#pragma once

#include <cstddef>
#include <span>

// What -verbose shows of converted text: each line that is not empty,
// followed by "\n". A line ends at LF, and a CR just before the LF belongs
// to the line end (the converter writes every line end as CR LF and never
// splits the pair between blocks). `lineHasText` tells whether the line
// open before `text` has shown bytes, and is updated for the line open
// after it. `echo` must hold text.size() bytes; returns the bytes written.
// Runs the kernel set that ChosenKernelSet names.
std::size_t EchoLines(std::span<const char> text, std::span<char> echo, bool& lineHasText);
