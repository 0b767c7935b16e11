#pragma once

#include <ostream>

#include "convert/kernel_sets.h"

// GoogleTest names a kernel set by its name, not as the bytes of the row.
inline void PrintTo(const KernelSet& set, std::ostream* os) { *os << set.name; }
