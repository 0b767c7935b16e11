#pragma once

#include <span>

#include "convert/kernel_sets.h"

// The kernel sets that a test binary holds to the byte-by-byte reference:
// the tool's sets, every one built for the target (tool_kernel_sets.cpp).
std::span<const KernelSet> KernelSetsUnderTest();
