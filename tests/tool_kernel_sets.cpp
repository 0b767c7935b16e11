/*
 * Defines the kernel sets under test as whatever BuiltKernelSets() lists, unfiltered, in a span
 * that owns nothing.
 */
#include "kernel_sets_under_test.h"

std::span<const KernelSet> KernelSetsUnderTest() { return BuiltKernelSets(); }
