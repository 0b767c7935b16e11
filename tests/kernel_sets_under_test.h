#pragma once

#include <span>

#include "convert/kernel_sets.h"

// The kernel sets that a test binary or fuzz target holds to the byte-by-byte
// reference. It is linked with one of two definitions: the tool's sets, every
// one built for the target (tool_kernel_sets.cpp), or the AVX-512 kernels
// built against SIMDe, which run on any machine (simde_kernel_sets.cpp).
std::span<const KernelSet> KernelSetsUnderTest();
