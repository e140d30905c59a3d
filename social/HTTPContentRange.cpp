/*
 * Parses a Content-Range header strictly, giving nothing for any text that is not a well-formed
 * byte range.
 */
#include "social/HTTPContentRange.h"

#include <charconv>

namespace orbisend {

namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> number(std::string_view text)
{
    // Nineteen digits always fit in 64 bits, so longer text is refused before from_chars runs;
    // from_chars itself refuses signs and inner spaces.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (code != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<HTTPContentRange> HTTPContentRange::parse(std::string_view header)
{
    header = trimmed(header);
    constexpr std::string_view unit = "bytes ";
    if (!header.starts_with(unit))
        return std::nullopt;
    // The unit must be followed by at least one space; any further spaces or tabs before the range
    // are dropped.
    header = trimmed(header.substr(unit.size()));
    const auto slash = header.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view range = header.substr(0, slash);
    const std::string_view length = header.substr(slash + 1);

    HTTPContentRange result;
    if (length != "*") {
        result.total = number(length);
        if (!result.total)
            return std::nullopt;
    }
    if (range == "*")
        return result.total ? std::optional(result) : std::nullopt;
    const auto dash = range.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    result.first = number(range.substr(0, dash));
    result.last = number(range.substr(dash + 1));
    if (!result.first || !result.last || *result.last < *result.first)
        return std::nullopt;
    // Positions count from zero, so "bytes 0-499/500" is accepted and "bytes 0-500/500" is not.
    if (result.total && *result.last >= *result.total)
        return std::nullopt;
    return result;
}

} // namespace orbisend
