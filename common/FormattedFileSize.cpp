#include "common/FormattedFileSize.h"

#include <array>
#include <charconv>
#include <string_view>

#include "foundation/Localization.h"

namespace orbisend {

std::string withDecimalSeparator(std::string number)
{
    // The tables translate the point itself: "," in German and French.
    const std::string separator = localized(".");
    if (separator == ".")
        return number;
    if (const std::size_t point = number.find('.'); point != std::string::npos)
        number.replace(point, 1, separator);
    return number;
}

std::string formattedFileSize(std::uint64_t bytes)
{
    // Called for every received chunk, so it avoids printf's cost; to_chars rounds as printf does.
    const auto fixed = [](double value, int precision, std::string_view unit) {
        std::array<char, 64> digits {};
        const auto written
            = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, precision);
        std::string text = withDecimalSeparator(std::string(digits.data(), written.ptr));
        text += ' ';
        text += unit;
        return text;
    };
    // Decimal units with one decimal, as the desktop's file managers show sizes: a 300.6 MB
    // video reads the same here as in the folder it came from.
    if (bytes == 1)
        return "1 " + localized("byte");
    if (bytes < 1000)
        return std::to_string(bytes) + " " + localized("bytes");
    const double size = static_cast<double>(bytes);
    if (size < 1e6)
        return fixed(size / 1e3, 1, "kB");
    if (size < 1e9)
        return fixed(size / 1e6, 1, "MB");
    if (size < 1e12)
        return fixed(size / 1e9, 1, "GB");
    return fixed(size / 1e12, 1, "TB");
}

} // namespace orbisend
