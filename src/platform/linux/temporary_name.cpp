/*
 * Builds hidden temporary names from kernel randomness, leaving it to UnderFreshName to try
 * another when one is taken.
 */
#include "platform/linux/temporary_name.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "platform/posix/system_call.h"

namespace {

constexpr std::string_view kPrefix = ".tovrun-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kRandomBytes = 8;

}  // namespace

std::optional<std::string> RandomTemporaryName() {
    std::array<std::uint8_t, kRandomBytes> random;
    // A short count is refused like an error, so no digit comes from unfilled bytes.
    if (RetryInterrupted([&] { return ::getrandom(random.data(), random.size(), 0); }) !=
        static_cast<ssize_t>(random.size())) {
        return std::nullopt;
    }
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string name(kPrefix);
    // High half first: 0xA7 becomes "a7". Eight bytes make a 28-character name, well within the
    // signal handler's 256-byte buffer.
    for (const std::uint8_t byte : random) {
        name += kDigits[byte >> 4];
        name += kDigits[byte & 0xF];
    }
    name += kSuffix;
    return name;
}
