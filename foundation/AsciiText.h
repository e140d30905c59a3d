#pragma once

#include <string>
#include <string_view>

namespace orbisend {

// Case and blank handling for the ASCII keywords of text formats (property names, parameters,
// character set names). Bytes outside ASCII pass unchanged, whatever the locale.

char upperASCII(char character);
char lowerASCII(char character);
std::string asciiUppercased(std::string_view text);
std::string asciiLowercased(std::string_view text);
bool equalsIgnoringCase(std::string_view first, std::string_view second);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
// A space or a tab.
bool isBlank(char character);
// Without leading and trailing blanks and line breaks.
std::string_view trimmed(std::string_view text);

} // namespace orbisend
