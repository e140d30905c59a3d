#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace orbisend {

std::string base64Encode(std::span<const std::uint8_t> bytes);
// Skips whitespace; nullopt on any other character outside the alphabet or bad padding.
std::optional<Data> base64Decode(std::string_view text);
// Ignores line breaks, blanks and anything else outside the alphabet, as exports fold and pad
// picture data in many ways; accepts the URL-safe alphabet as well. Never fails.
Data base64DecodeLeniently(std::string_view text);

} // namespace orbisend
