#pragma once

#include "convert/avx2.h"
#include "convert/echo_lines.h"
#include "convert/neon.h"

// The kernels behind EchoLines.

// One line at a time: memchr finds the LF, memcpy copies the line. Runs anywhere.
std::size_t EchoLinesPortable(std::span<const char> text, std::span<char> echo, bool& lineHasText);

#ifdef TOVRUN_AVX2_KERNEL
// 32 bytes a step with AVX2; call it only where CpuRunsAvx2Kernels() is true.
std::size_t EchoLinesAvx2(std::span<const char> text, std::span<char> echo, bool& lineHasText);
#endif

#ifdef TOVRUN_NEON_KERNEL
// 64 bytes a step with NEON; call it only where CpuRunsNeonKernels() is true.
std::size_t EchoLinesNeon(std::span<const char> text, std::span<char> echo, bool& lineHasText);
#endif
