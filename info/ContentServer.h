#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbisend {

class UserDefaults;

// Where the maker's content server lives: the notices, the help video and the import tutorial
// addresses are files on it. The command line's address wins over the settings value
// "ContentServerKey"; when neither is set there is no server and nothing is fetched.
class ContentServer {
public:
    // From the --content-server option; an empty text clears it.
    static void setCommandLineAddress(std::string address);
    // "http://host[:port][/prefix]" without a trailing "/"; empty when no server is configured or
    // the configured text is not an http or https address. A bare host name gets "http://".
    static std::string baseAddress(const UserDefaults& defaults);
    static std::string baseAddress();
    // The address of path (starting with "/") on the server; empty when there is no server.
    static std::string urlForPath(std::string_view path, const UserDefaults& defaults);
    static std::string urlForPath(std::string_view path);
    // The host of an address made by baseAddress ("" when there is none).
    static std::string hostName(std::string_view baseAddress);
    // Normalises configured text as baseAddress describes; nothing when it is unusable.
    static std::optional<std::string> normalise(std::string_view configured);
};

} // namespace orbisend
