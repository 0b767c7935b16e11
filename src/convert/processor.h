#pragma once

// Which processor's kernel sets this build has (see kernel_sets.def). On
// x86-64 they need GCC's or Clang's target attributes, which let a function
// use instructions that the rest of a binary built for any x86-64 does not.
// Includes nothing, so that any kernel's header may include it.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOVRUN_X86_64_KERNELS 1
#elif defined(__aarch64__)
#define TOVRUN_AARCH64_KERNELS 1
#endif
