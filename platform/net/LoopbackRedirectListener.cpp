/*
 * Parses the request line of an HTTP head: only "GET <target> HTTP/1.x" with a target that starts
 * with '/' and holds printable ASCII yields that target. Any other head yields nothing.
 */
#include "platform/net/LoopbackRedirectListener.h"

namespace orbisend {

std::optional<std::string> LoopbackRedirectListener::requestTarget(std::string_view head)
{
    // With no CRLF, find gives npos, so substr takes the whole head as the request line.
    const auto lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    if (!line.starts_with("GET "))
        return std::nullopt;
    const std::string_view rest = line.substr(4);
    const auto space = rest.find(' ');
    if (space == std::string_view::npos || !rest.substr(space + 1).starts_with("HTTP/1."))
        return std::nullopt;
    const std::string_view target = rest.substr(0, space);
    if (!target.starts_with('/'))
        return std::nullopt;
    for (const char character : target) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte <= 0x20 || byte >= 0x7f)
            return std::nullopt;
    }
    return std::string(target);
}

} // namespace orbisend
