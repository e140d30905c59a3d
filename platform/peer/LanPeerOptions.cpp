/*
 * Turns command-line text and stored settings into LanPeerOptions, checking each part before it is
 * used. splitPeerAddress is the one parser of "host:port" and "[v6]:port": peerAddressFromTyped
 * first fills in a default port and then validates through it, makeLanPeerOptions refuses the
 * first bad --peer, and addPeerAddressesFromSetting quietly drops bad entries. Peer addresses are
 * kept in first-seen order, with exact duplicates dropped.
 */
#include "platform/peer/LanPeerOptions.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

namespace orbisend {

namespace {

// The whole text must be digits: "80x" leaves end short of the text and fails, as do a sign and
// anything above 65535. Zero passes only when allowZero is set, as for --port, where it means any
// free port.
Result<std::uint16_t> parsePort(std::string_view text, bool allowZero)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 65535 || (!allowZero && value == 0))
        return Error {"bad port \"" + std::string(text) + "\""};
    return static_cast<std::uint16_t>(value);
}

// Only an identical string counts as a duplicate, so "host:80" and "HOST:80" are both kept.
void addAddress(LanPeerOptions& options, const std::string& address)
{
    if (std::find(options.peerAddresses.begin(), options.peerAddresses.end(), address) == options.peerAddresses.end())
        options.peerAddresses.push_back(address);
}

} // namespace

Result<std::pair<std::string, std::uint16_t>> splitPeerAddress(const std::string& address)
{
    std::string host;
    std::string_view portText;
    // "[fe80::1]:47211" gives host "fe80::1" and port text "47211". "[]:5" gets this far, but its
    // empty host is refused below.
    if (address.starts_with('[')) {
        const auto close = address.find(']');
        if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':')
            return Error {"bad peer address \"" + address + "\" (expected [v6]:port)"};
        host = address.substr(1, close - 1);
        portText = std::string_view(address).substr(close + 2);
    } else {
        const auto colon = address.rfind(':');
        // Without brackets exactly one colon is allowed, and not at the start: ":80" and "a:b:9"
        // are refused.
        if (colon == std::string::npos || colon == 0 || address.find(':') != colon)
            return Error {"bad peer address \"" + address + "\" (expected host:port)"};
        host = address.substr(0, colon);
        portText = std::string_view(address).substr(colon + 1);
    }
    auto port = parsePort(portText, false);
    if (!port || host.empty())
        return Error {"bad peer address \"" + address + "\" (expected host:port)"};
    return std::make_pair(host, *port);
}

Result<std::string> peerAddressFromTyped(const std::string& typed)
{
    const auto first = typed.find_first_not_of(" \t");
    const auto last = typed.find_last_not_of(" \t");
    if (first == std::string::npos)
        return Error {"no address"};
    std::string address = typed.substr(first, last - first + 1);
    const auto colons = std::count(address.begin(), address.end(), ':');
    const std::string defaultPort = std::to_string(LanPeerOptions::defaultPort);
    // "[::1]" becomes "[::1]:47211", "host" becomes "host:47211", and "fe80::1" (two or more
    // colons) becomes "[fe80::1]:47211". Text like "host:80" stays unchanged and is only
    // validated.
    if (address.starts_with('[') && address.ends_with(']'))
        address += ":" + defaultPort;
    else if (!address.starts_with('[') && colons == 0)
        address += ":" + defaultPort;
    else if (!address.starts_with('[') && colons > 1)
        address = "[" + address + "]:" + defaultPort; // a bare IPv6 address has no port
    // The result is the filled-in text itself, not the split parts.
    if (const auto split = splitPeerAddress(address); !split)
        return Error {"\"" + typed + "\" is not an address (host or host:port)"};
    return address;
}

Result<LanPeerOptions> makeLanPeerOptions(const LanPeerArguments& given)
{
    return makeLanPeerOptions(given, std::getenv(loopbackEnvironmentVariable));
}

Result<LanPeerOptions> makeLanPeerOptions(const LanPeerArguments& given, const char* loopbackEnvironment)
{
    LanPeerOptions options;
    // Set to anything but "" or "0": a variable someone bothered to set is meant.
    const bool loopbackByEnvironment
        = loopbackEnvironment && *loopbackEnvironment && std::string_view(loopbackEnvironment) != "0";
    // The flag is checked against --interface before the environment is folded in at the end, so
    // each error names the cause that actually applies.
    options.loopbackOnly = given.loopback;
    if (given.interfaceName) {
        if (given.interfaceName->empty())
            return Error {"--interface needs an interface name"};
        options.interfaceName = *given.interfaceName;
    }
    // A port given by number turns off fallback, so a taken port makes listening fail instead of
    // moving to another.
    if (given.port) {
        auto port = parsePort(*given.port, true);
        if (!port)
            return Error {port.error()};
        options.port = *port;
        options.portFallback = false;
    }
    for (const std::string& address : given.peerAddresses) {
        auto split = splitPeerAddress(address);
        if (!split)
            return Error {split.error()};
        addAddress(options, address);
    }
    options.displayName = given.displayName.value_or("");
    if (options.loopbackOnly && !options.interfaceName.empty())
        return Error {"--loopback and --interface exclude each other"};
    if (loopbackByEnvironment && !options.interfaceName.empty())
        return Error {std::string(loopbackEnvironmentVariable) + "=1 keeps to loopback: unset it to use --interface"};
    options.loopbackOnly = options.loopbackOnly || loopbackByEnvironment;
    return options;
}

void addPeerAddressesFromSetting(LanPeerOptions& options, const Value& stored)
{
    std::vector<std::string> candidates;
    if (const auto* array = stored.asArray()) {
        for (const auto& item : *array)
            if (const auto* text = item.asString())
                candidates.push_back(*text);
    } else if (const auto* text = stored.asString()) {
        std::string current;
        // The appended space ends the last token. Runs of separators make empty tokens, which are
        // skipped.
        for (const char c : *text + " ") {
            if (c == ',' || c == ' ' || c == '\n' || c == '\t') {
                if (!current.empty())
                    candidates.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
    }
    // Unlike makeLanPeerOptions, a malformed entry here is dropped without an error.
    for (const auto& candidate : candidates)
        if (splitPeerAddress(candidate))
            addAddress(options, candidate);
}

} // namespace orbisend
