/*
 * Spells fresh bytes from the system's random generator in hex between a fixed prefix and suffix,
 * keeping nothing from call to call.
 */
#include "platform/windows/temporary_name.h"

// windows.h first: bcrypt.h needs its types.
#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::wstring_view kPrefix = L".tovrun-";
constexpr std::wstring_view kSuffix = L".tmp";
// Each byte makes two digits, so the 16 the header promises depend on this.
constexpr std::size_t kRandomBytes = 8;

}  // namespace

std::optional<std::wstring> RandomTemporaryName() {
    std::array<std::uint8_t, kRandomBytes> random;
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, random.data(), static_cast<ULONG>(random.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        return std::nullopt;
    }
    constexpr std::wstring_view kDigits = L"0123456789abcdef";
    std::wstring name(kPrefix);
    for (const std::uint8_t byte : random) {
        // High half first, leading zero kept: 0x0A gives "0a".
        name += kDigits[byte >> 4];
        name += kDigits[byte & 0xF];
    }
    name += kSuffix;
    return name;
}
