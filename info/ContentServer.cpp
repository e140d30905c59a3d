/*
 * Resolves the base address of the content server. A command-line address, kept in a mutex-guarded
 * global, wins over the settings value unless it is blank. normalise trims the text, checks the
 * scheme, strips trailing slashes and rejects characters no server address holds. It also requires
 * a non-empty host. urlForPath appends a path to the result, or gives empty when there is no
 * server.
 */
#include "info/ContentServer.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "foundation/UserDefaults.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace {

std::mutex commandLineMutex;
std::string commandLineAddress;

std::string_view trimmed(std::string_view text)
{
    const auto isSpace = [](char character) { return std::isspace(static_cast<unsigned char>(character)) != 0; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string lowercase(std::string_view text)
{
    std::string result(text);
    std::ranges::transform(result, result.begin(),
        [](char character) { return static_cast<char>(std::tolower(static_cast<unsigned char>(character))); });
    return result;
}

} // namespace

void ContentServer::setCommandLineAddress(std::string address)
{
    std::lock_guard lock(commandLineMutex);
    commandLineAddress = std::move(address);
}

std::optional<std::string> ContentServer::normalise(std::string_view configured)
{
    std::string_view text = trimmed(configured);
    if (text.empty())
        return std::nullopt;
    std::string scheme = "http";
    if (const auto separator = text.find("://"); separator != std::string_view::npos) {
        scheme = lowercase(text.substr(0, separator));
        if (scheme != "http" && scheme != "https")
            return std::nullopt;
        text.remove_prefix(separator + 3);
    }
    // Stripping trailing slashes lets urlForPath append "/path" without doubling the slash.
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    // Only what an address of a server may hold: no spaces, controls, queries or user names.
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        // Bytes up to 0x20 cover space and control characters; 0x7f and above cover DEL and every
        // non-ASCII byte.
        if (byte <= 0x20 || byte >= 0x7f || character == '?' || character == '#' || character == '@'
            || character == '\\')
            return std::nullopt;
    }
    std::string address = scheme + "://" + std::string(text);
    if (hostName(address).empty())
        return std::nullopt;
    return address;
}

std::string ContentServer::baseAddress(const UserDefaults& defaults)
{
    std::string configured;
    {
        std::lock_guard lock(commandLineMutex);
        configured = commandLineAddress;
    }
    // A command-line address of only spaces counts as unset.
    if (trimmed(configured).empty())
        configured = defaults.stringForKey(ContentServerKey).value_or("");
    return normalise(configured).value_or("");
}

std::string ContentServer::baseAddress() { return baseAddress(UserDefaults::standardUserDefaults()); }

std::string ContentServer::urlForPath(std::string_view path, const UserDefaults& defaults)
{
    const std::string base = baseAddress(defaults);
    if (base.empty())
        return {};
    return base + std::string(path);
}

std::string ContentServer::urlForPath(std::string_view path)
{
    return urlForPath(path, UserDefaults::standardUserDefaults());
}

std::string ContentServer::hostName(std::string_view baseAddress)
{
    const auto separator = baseAddress.find("://");
    if (separator == std::string_view::npos)
        return {};
    std::string_view authority = baseAddress.substr(separator + 3);
    authority = authority.substr(0, authority.find('/'));
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        return close == std::string_view::npos ? std::string() : std::string(authority.substr(1, close - 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

} // namespace orbisend
