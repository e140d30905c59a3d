#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace orbisend {

// SHA-256 (FIPS 180-4), for digests the product must compute itself (the login's PKCE code
// challenge). Not for passwords.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, 32> sha256(std::string_view text);

} // namespace orbisend
