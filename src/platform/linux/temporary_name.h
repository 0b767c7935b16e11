#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/removal_on_signal.h"
#include "platform/posix/system_call.h"
#include "platform/system_failure.h"

// A hidden name for a file that is not done yet, which no one else can guess
// and so cannot take first: ".tovrun-", 16 random hex digits and ".tmp".
// Empty when the system has no random bytes to give.
std::optional<std::string> RandomTemporaryName();

// Random names collide only when someone has made one on purpose, or a
// leftover of a killed run is there; a few more tries get past either.
inline constexpr int kNameAttempts = 16;

// Gives a file a fresh temporary name in `directory` with `make`, the system
// call `call`, which returns 0 or -1 with errno set; a name that is taken is
// passed over. Puts the name, armed for removal on a signal, into `name`;
// fails with the call that stopped it.
template <typename Make>
Outcome UnderFreshName(int directory, std::string_view call, Make make, std::string& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::optional<std::string> candidate = RandomTemporaryName();
        if (!candidate) return SystemFailure{"getrandom", errno};
        int error = 0;
        {
            const SignalsHeld held;
            if (RetryInterrupted([&] { return make(*candidate); }) == 0) {
                RemoveOnSignal(directory, candidate->c_str());
                name = std::move(*candidate);
                return {};
            }
            error = errno;
        }
        if (error != EEXIST) return SystemFailure{call, error};
    }
    return SystemFailure{call, EEXIST};
}
