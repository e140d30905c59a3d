#include "foundation/DisplayName.h"

#include "foundation/TextEncoding.h"

namespace orbisend {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool isControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

} // namespace

std::string sanitizedDisplayName(std::string_view name)
{
    std::string safe;
    std::size_t index = 0;
    while (index < name.size()) {
        const auto [code, length] = decodeUTF8At(name, index);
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
        const auto [code, length] = decodeUTF8At(text, index);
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
