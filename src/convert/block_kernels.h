#pragma once

#include "convert/avx2.h"
#include "convert/convert_block.h"
#include "convert/neon.h"

// The kernels behind ConvertBlock, each with its contract.

// One line at a time: memchr finds the LF, the case table maps the rest.
// Runs anywhere.
BlockResult ConvertBlockPortable(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);

#ifdef TOVRUN_AVX2_KERNEL
// 32 bytes a step with AVX2; call it only where CpuRunsAvx2Kernels() is true.
BlockResult ConvertBlockAvx2(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);
#endif

#ifdef TOVRUN_NEON_KERNEL
// 64 bytes a step with NEON; call it only where CpuRunsNeonKernels() is true.
BlockResult ConvertBlockNeon(std::span<const char> in, std::span<char> out, CaseMode mode, bool afterCr);
#endif
