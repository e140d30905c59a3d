/*
 * Finds a key's value in a store lookup reply by plain text search, strips its quotes and decodes
 * JSON-style escapes into UTF-8.
 */
#include "info/LookupValueScanner.h"

#include <cstdint>

#include "foundation/AsciiText.h"
#include "foundation/TextEncoding.h"

namespace orbisend {

namespace {

// Reads exactly four hex digits starting at at, in either case: 00e9 gives 0xE9; fewer than four
// remaining characters or any non-hex character gives nothing.
std::optional<char32_t> hexUnit(std::string_view text, std::size_t at)
{
    if (at + 4 > text.size())
        return std::nullopt;
    char32_t unit = 0;
    for (std::size_t index = at; index < at + 4; ++index) {
        const char digit = text[index];
        unit <<= 4;
        if (digit >= '0' && digit <= '9')
            unit |= static_cast<char32_t>(digit - '0');
        else if (digit >= 'a' && digit <= 'f')
            unit |= static_cast<char32_t>(digit - 'a' + 10);
        else if (digit >= 'A' && digit <= 'F')
            unit |= static_cast<char32_t>(digit - 'A' + 10);
        else
            return std::nullopt;
    }
    return unit;
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The two-character escapes and \uXXXX, left to right, each decoded once. A surrogate pair
// becomes its one character; a lone surrogate becomes U+FFFD rather than invalid UTF-8.
std::string unescaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        // A backslash that is the last character is copied as it stands.
        if (character != '\\' || index + 1 >= text.size()) {
            out.push_back(character);
            continue;
        }
        const char escape = text[index + 1];
        switch (escape) {
        case '\\':
        case '/':
        case '"':
            out.push_back(escape);
            ++index;
            continue;
        case 'n':
            out.push_back('\n');
            ++index;
            continue;
        case 'r':
            out.push_back('\r');
            ++index;
            continue;
        case 't':
            out.push_back('\t');
            ++index;
            continue;
        // Form feed and backspace escapes are dropped rather than written out.
        case 'f':
        case 'b':
            ++index;
            continue;
        case 'u':
            break;
        // An unknown escape keeps its backslash; the following character is handled by the next
        // iteration.
        default:
            out.push_back(character);
            continue;
        }
        const std::optional<char32_t> unit = hexUnit(text, index + 2);
        if (!unit) {
            out.push_back(character);
            continue;
        }
        index += 5;
        char32_t code = *unit;
        if (isHighSurrogate(code)) {
            const std::optional<char32_t> low
                = index + 2 < text.size() && text[index + 1] == '\\' && text[index + 2] == 'u'
                ? hexUnit(text, index + 3)
                : std::nullopt;
            if (low && isLowSurrogate(*low)) {
                code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                index += 6;
            } else {
                code = 0xFFFD;
            }
        } else if (isLowSurrogate(code)) {
            code = 0xFFFD;
        }
        appendUTF8(out, code);
    }
    return out;
}

} // namespace

std::optional<std::string> scanLookupValue(std::string_view key, std::string_view reply)
{
    const std::string quotedKey = "\"" + std::string(key) + "\"";
    const std::size_t keyAt = reply.find(quotedKey);
    if (keyAt == std::string_view::npos)
        return std::nullopt;
    // The colon is searched after the key; for {"version":"1.2","x":1} the value runs from the
    // colon to the comma before "x", giving 1.2 once the quotes are removed.
    const std::size_t colon = reply.find(':', keyAt + quotedKey.size());
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::size_t start = colon + 1;
    std::size_t end = reply.find(',', start);
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string_view value = trimmed(reply.substr(start, end - start));
    // A quoted value with commas inside: widen to the next comma until the quote closes.
    while (value.starts_with('"') && !(value.size() >= 2 && value.ends_with('"'))) {
        const std::size_t next = reply.find(',', end + 1);
        if (next == std::string_view::npos)
            break;
        end = next;
        value = trimmed(reply.substr(start, end - start));
    }
    if (value.starts_with('"'))
        value.remove_prefix(1);
    if (value.ends_with('"'))
        value.remove_suffix(1);
    return unescaped(value);
}

} // namespace orbisend
