#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace orbisend {

// One argument of stringWithFormat: a number or a text.
class FormatArgument {
public:
    template <std::integral T>
    FormatArgument(T value)
        : m_value(static_cast<std::int64_t>(value))
    { }
    FormatArgument(double value)
        : m_value(value)
    { }
    FormatArgument(std::string_view value)
        : m_value(std::string(value))
    { }
    FormatArgument(const char* value)
        : m_value(std::string(value))
    { }
    FormatArgument(const std::string& value)
        : m_value(value)
    { }

    const std::variant<std::int64_t, double, std::string>& value() const { return m_value; }

private:
    std::variant<std::int64_t, double, std::string> m_value;
};

// Fills the product's format strings ("%@\nwould you like to connect ?", "%.2f%% \n(%@)",
// "snd/%@/%lld"). Understands %@ and %s (text), %d %i %u with the length modifiers h l ll q z,
// %f %g with a precision, and %%. Formats come from localisation tables, so a directive whose
// argument is missing or of another kind is written out rather than trusted.
std::string stringWithFormat(std::string_view format, std::initializer_list<FormatArgument> arguments);

} // namespace orbisend
