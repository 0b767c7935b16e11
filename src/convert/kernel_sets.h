#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "convert/convert_block.h"

// The kernels written for one instruction set: the conversion of a block
// of code page 1251 text (see ConvertBlock) and of UTF-8 text (see
// ConvertUtf8Block), and the -verbose echo (see EchoLines). Every set gives
// the same bytes as every other.
struct KernelSet {
    std::string_view name;
    BlockResult (*convert)(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);
    BlockResult (*convertUtf8)(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);
    std::size_t (*echo)(std::span<const char> text, std::span<char> echo, bool& lineHasText);
    bool (*runsHere)();  // whether this processor has the instructions
};

// Every set built for this target, fastest first (see kernel_sets.def),
// whether this processor can run it or not.
std::span<const KernelSet> BuiltKernelSets();

// The sets this processor can run, fastest first.
std::span<const KernelSet> UsableKernelSets();

// The set the tool runs, chosen once: the one the environment variable
// TOVRUN_KERNEL names, when this processor can run it; otherwise the fastest.
const KernelSet& ChosenKernelSet();
