/*
 * Forwards each echo call to the kernel set picked on the first call.
 */
#include "convert/echo_lines.h"

#include "convert/kernel_sets.h"

std::size_t EchoLines(std::span<const char> text, std::span<char> echo, bool& lineHasText) {
    static const auto chosen = ChosenKernelSet().echo;
    return chosen(text, echo, lineHasText);
}
