#include "common/FormattedFileSize.h"

#include <array>
#include <charconv>
#include <string_view>

#include "foundation/Localization.h"

namespace orbisend {

std::string formattedFileSize(std::uint64_t bytes)
{
    // Called for every received chunk, so it avoids printf's cost; to_chars rounds as printf does.
    const auto fixed = [](double value, int precision, std::string_view unit) {
        std::array<char, 64> digits {};
        const auto written
            = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, precision);
        std::string text(digits.data(), written.ptr);
        text += ' ';
        text += unit;
        return text;
    };
    if (bytes < 1024)
        return std::to_string(bytes) + " " + localized("bytes");
    const double size = static_cast<double>(bytes);
    if (size < 1048576.0)
        return fixed(size / 1024.0, 1, "KB");
    if (size < 1073741824.0)
        return fixed(size / 1048576.0, 2, "MB");
    return fixed(size / 1073741824.0, 3, "GB");
}

} // namespace orbisend
