#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orbisend {

// Conversions between the text encodings that outside data arrives in and UTF-8, the only one
// used inside. Invalid input never fails a conversion: each bad byte or unit becomes U+FFFD.

void appendUTF8(std::string& out, char32_t code);
struct DecodedCharacter {
    char32_t code = 0;
    // 0 when there is no valid sequence.
    std::size_t length = 0;
};
// The valid UTF-8 sequence at text[index] (index < text.size()): its code point and length.
// Overlong forms, surrogates and code points past U+10FFFF are not valid.
DecodedCharacter decodeUTF8At(std::string_view text, std::size_t index);
bool isValidUTF8(std::string_view text);
bool isValidUTF8(std::span<const std::uint8_t> bytes);
// Keeps the valid sequences and puts U+FFFD in place of each invalid byte.
std::string sanitizedUTF8(std::string_view text);

// Windows-1252 is what mail clients mean by ISO-8859-1 in practice; it only differs in 0x80-0x9F.
std::string windows1252ToUTF8(std::string_view text);
// Whole data in UTF-16 without its byte order mark; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUTF8(std::span<const std::uint8_t> data, bool bigEndian);
// Any character set the C library knows, by name; nothing when it knows no such set.
std::optional<std::string> convertCharsetToUTF8(std::string_view text, const std::string& charset);
// Text in its declared character set (empty when none was declared) as UTF-8. Undeclared text
// that is not valid UTF-8 is taken as Windows-1252, which is what older desktop exports write.
std::string textToUTF8(std::string_view bytes, std::string_view charset);

} // namespace orbisend
