/*
 * Whole-string versions of the inline ASCII case mappers: case conversion, case-insensitive
 * equality and prefix tests, and trimming of blanks and line breaks, with non-ASCII bytes passing
 * unchanged.
 */
#include "foundation/AsciiText.h"

#include <algorithm>

namespace orbisend {

std::string asciiUppercased(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), upperASCII);
    return result;
}

std::string asciiLowercased(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), lowerASCII);
    return result;
}

bool equalsIgnoringCase(std::string_view first, std::string_view second)
{
    // The sizes are compared first because std::equal with three iterators reads as many
    // characters of second as first has.
    return first.size() == second.size() && std::equal(first.begin(), first.end(), second.begin(), [](char a, char b) {
        return upperASCII(a) == upperASCII(b);
    });
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimmed(std::string_view text)
{
    // The result is a view into the caller's text, valid only while that text lives; all-blank
    // input gives an empty view.
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

} // namespace orbisend
