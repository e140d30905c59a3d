/*
 * Fills a format string in one pass. Plain characters are copied, and each % directive is taken
 * apart: flags and width are skipped, a precision is read, length modifiers are skipped, and the
 * conversion character decides how the next argument is printed. Arguments are consumed strictly
 * in order, and only when a directive prints one. A directive that cannot use the next argument is
 * copied out literally, and that argument stays for the following directive.
 */
#include "foundation/Format.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace orbisend {

std::string stringWithFormat(std::string_view format, std::initializer_list<FormatArgument> arguments)
{
    std::string result;
    result.reserve(format.size() + 16);
    const FormatArgument* next = arguments.begin();
    std::size_t index = 0;
    while (index < format.size()) {
        const char character = format[index];
        if (character != '%') {
            result.push_back(character);
            ++index;
            continue;
        }
        // start marks the '%', so that an unused directive can be copied out whole.
        const std::size_t start = index++;
        if (index < format.size() && format[index] == '%') {
            result.push_back('%');
            ++index;
            continue;
        }
        int precision = -1;
        while (index < format.size() && (format[index] == '-' || format[index] == '+' || format[index] == ' '))
            ++index;
        while (index < format.size() && std::isdigit(static_cast<unsigned char>(format[index])))
            ++index;
        if (index < format.size() && format[index] == '.') {
            ++index;
            precision = 0;
            while (index < format.size() && std::isdigit(static_cast<unsigned char>(format[index]))) {
                // The precision is capped at 60 so snprintf's output fits the 512-byte buffer; for
                // example, "%.60f" of 1e308 takes about 371 characters.
                precision = std::min(precision * 10 + (format[index] - '0'), 60);
                ++index;
            }
        }
        // Any run of these modifiers is skipped, so "%lld" and "%zu" both reach their conversion
        // letter.
        while (index < format.size() && std::string_view("hlqzjt").find(format[index]) != std::string_view::npos)
            ++index;
        // A directive cut off by the end of the format, such as a trailing "%.2", is copied out as
        // it stands.
        if (index >= format.size()) {
            result.append(format.substr(start));
            break;
        }
        const char conversion = format[index++];
        const bool haveArgument = next != arguments.end();
        // When no arguments are left, a default variant is bound only so that value refers to
        // something; every branch checks haveArgument before using it.
        const auto& value = haveArgument ? next->value() : std::variant<std::int64_t, double, std::string> {};
        bool used = false;
        switch (conversion) {
        case '@':
        case 's':
            if (haveArgument) {
                if (const auto* text = std::get_if<std::string>(&value))
                    result.append(*text);
                else if (const auto* number = std::get_if<std::int64_t>(&value))
                    result.append(std::to_string(*number));
                else {
                    char buffer[64];
                    // A double printed as text uses %g, so 0.5 gives "0.5" and 1e20 gives "1e+20".
                    std::snprintf(buffer, sizeof buffer, "%g", std::get<double>(value));
                    result.append(buffer);
                }
                used = true;
            }
            break;
        case 'd':
        case 'i':
        case 'u':
            // These conversions take only an integer argument; a double or a text leaves the
            // directive in the output, so "%d" with "abc" prints "%d".
            if (const auto* number = haveArgument ? std::get_if<std::int64_t>(&value) : nullptr) {
                result.append(std::to_string(*number));
                used = true;
            }
            break;
        case 'f':
        case 'g':
        case 'e':
            // An integer argument is converted to double, so "%.2f" with 3 gives "3.00".
            if (haveArgument && !std::holds_alternative<std::string>(value)) {
                const double number = std::holds_alternative<double>(value)
                    ? std::get<double>(value)
                    : static_cast<double>(std::get<std::int64_t>(value));
                char buffer[512];
                // Builds "%.*f", "%.*g" or "%.*e", so the precision goes to snprintf as an
                // argument; without one it is 6.
                const char pattern[] = {'%', '.', '*', conversion, '\0'};
                std::snprintf(buffer, sizeof buffer, pattern, precision < 0 ? 6 : precision, number);
                result.append(buffer);
                used = true;
            }
            break;
        default:
            break;
        }
        if (used)
            ++next;
        else
            result.append(format.substr(start, index - start));
    }
    return result;
}

} // namespace orbisend
