#pragma once

#include <ostream>

#include "platform/system_failure.h"

// So that a failed comparison shows the call and the error.
inline void PrintTo(const SystemFailure& failure, std::ostream* out) {
    *out << failure.call << " failed with " << failure.error;
}
