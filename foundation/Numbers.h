#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <optional>
#include <string_view>

namespace orbisend {

// Numbers from outside (arguments, settings, messages): the whole text must be the number, in
// plain decimal, with no blanks; anything else, or a value out of the type's range, is nothing.
template <std::integral T> std::optional<T> parseInteger(std::string_view text)
{
    T value {};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc {} || stop != end)
        return std::nullopt;
    return value;
}

// A finite decimal number such as "2", "0.5" or "1e3".
inline std::optional<double> parseDecimal(std::string_view text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc {} || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace orbisend
