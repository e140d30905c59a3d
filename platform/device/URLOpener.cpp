/*
 * Accepts an address only if it is 1 to 2048 bytes long and holds no control characters, spaces or
 * backslashes. It must also have an http or https scheme in any letter case, then "//", then a
 * host that does not start with ':' or '-'. Any user part before '@' is ignored when finding the
 * host.
 */
#include "platform/device/URLOpener.h"

#include <algorithm>
#include <cctype>

namespace orbisend {

namespace {

constexpr std::size_t longestAddress = 2048;

} // namespace

bool URLOpener::isWebAddress(std::string_view address)
{
    if (address.empty() || address.size() > longestAddress)
        return false;
    for (const char character : address) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte <= 0x20 || byte == 0x7f || character == '\\')
            return false;
    }
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string scheme(address.substr(0, colon));
    std::ranges::transform(scheme, scheme.begin(),
        [](char character) { return static_cast<char>(std::tolower(static_cast<unsigned char>(character))); });
    if (scheme != "http" && scheme != "https")
        return false;
    std::string_view rest = address.substr(colon + 1);
    if (!rest.starts_with("//"))
        return false;
    rest.remove_prefix(2);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    const std::string_view host = authority.substr(at == std::string_view::npos ? 0 : at + 1);
    // A leading "-" could pass for an option to the program that opens it.
    return !host.empty() && host.front() != ':' && host.front() != '-';
}

} // namespace orbisend
