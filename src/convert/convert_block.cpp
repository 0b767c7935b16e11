/*
 * Passes each block to a kernel picked on the first call and kept in a function-local static,
 * whose initialization C++ makes thread-safe.
 */
#include "convert/convert_block.h"

#include "convert/kernel_sets.h"

BlockResult ConvertBlock(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    static const auto chosen = ChosenKernelSet().convert;
    return chosen(in, out, mode, afterCr);
}

BlockResult ConvertUtf8Block(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr) {
    static const auto chosen = ChosenKernelSet().convertUtf8;
    return chosen(in, out, mode, afterCr);
}
