#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbisend {

// Reads one value out of the store lookup's reply by scanning the text rather than parsing it:
// the first "key" in quotes, the text after its colon up to the next comma. A quoted value
// that holds commas is widened comma by comma until it ends with its quote. Good enough for
// the flat string fields tell-a-friend needs; a value is always read up to a comma, so the
// last field of an object is not found. Escapes are decoded in one pass, so "\\n" stays a
// backslash and an n.
std::optional<std::string> scanLookupValue(std::string_view key, std::string_view reply);

} // namespace orbisend
