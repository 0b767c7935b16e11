#pragma once

#include <optional>
#include <string>

// A name for a file that is not done yet, which no one else can guess and
// so cannot take first: ".tovrun-", 16 random hex digits and ".tmp".
// Empty when the system has no random bytes to give.
std::optional<std::wstring> RandomTemporaryName();
