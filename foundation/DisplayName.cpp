#include "foundation/DisplayName.h"

#include <cstdint>

namespace orbisend {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The code point of the valid UTF-8 sequence at text[index] and its length, or length 0.
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t index)
{
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
    const std::uint8_t lead = byte(index);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80)
        return {lead, 1};
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return {0, 0};
    }
    if (index + length > text.size())
        return {0, 0};
    for (std::size_t next = 1; next < length; ++next) {
        if ((byte(index + next) & 0xC0) != 0x80)
            return {0, 0};
        code = (code << 6) | (byte(index + next) & 0x3F);
    }
    const bool overlong
        = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {0, 0};
    return {code, length};
}

bool isControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

} // namespace

std::string sanitizedDisplayName(std::string_view name)
{
    std::string safe;
    std::size_t index = 0;
    while (index < name.size()) {
        const auto [code, length] = decodeAt(name, index);
        const std::string_view piece = length == 0 || isControl(code) ? replacement : name.substr(index, length);
        if (safe.size() + piece.size() > displayNameLimit)
            break;
        safe += piece;
        index += length == 0 ? 1 : length;
    }
    return safe;
}

std::string terminalSafe(std::string_view text)
{
    std::string safe;
    safe.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        const auto [code, length] = decodeAt(text, index);
        if (length == 0) {
            safe += '?';
            ++index;
            continue;
        }
        if (isControl(code) && code != '\n')
            safe += '?';
        else
            safe.append(text.substr(index, length));
        index += length;
    }
    return safe;
}

} // namespace orbisend
