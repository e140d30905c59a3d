#pragma once

#include <string>
#include <string_view>

namespace orbisend {

// Case and blank handling for the ASCII keywords of text formats (property names, parameters,
// character set names). Bytes outside ASCII pass unchanged, whatever the locale.

// Inline: parsers call these once per character.
inline char upperASCII(char character)
{
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
}
inline char lowerASCII(char character)
{
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}
std::string asciiUppercased(std::string_view text);
std::string asciiLowercased(std::string_view text);
bool equalsIgnoringCase(std::string_view first, std::string_view second);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
// A space or a tab.
inline bool isBlank(char character) { return character == ' ' || character == '\t'; }
// Without leading and trailing blanks and line breaks.
std::string_view trimmed(std::string_view text);

} // namespace orbisend
