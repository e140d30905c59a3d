#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace orbisend {

class UserDefaults;

// Where the social network lives and who this application is to it: the Graph API's base
// address, the login dialog and the token exchange, and the application's identifier. Each
// comes from a command-line option, else its settings key, else the real service's address;
// the identifier has no default.
struct FBConfiguration {
    static constexpr std::string_view defaultGraphURL = "https://graph.facebook.com/";
    static constexpr std::string_view defaultLoginURL = "https://www.facebook.com/dialog/oauth";
    static constexpr std::string_view defaultTokenURL = "https://graph.facebook.com/oauth/access_token";

    // Ends with "/".
    std::string graphURL;
    std::string loginURL;
    std::string tokenURL;
    std::string appID;

    static FBConfiguration current();
    static FBConfiguration fromDefaults(const UserDefaults& defaults);

    // What the command line gave: "--graph-url", "--login-url", "--token-url", "--app-id" and
    // "--social-server BASE" (the Graph API at BASE/, login at BASE/dialog/oauth, tokens at
    // BASE/oauth/access_token, the local test server's layout).
    struct ServerOptions {
        std::optional<std::string> socialServer;
        std::optional<std::string> graphURL;
        std::optional<std::string> loginURL;
        std::optional<std::string> tokenURL;
        std::optional<std::string> appID;
    };
    // Checks the addresses; those given win over the settings for the rest of the process.
    static Status setCommandLineOptions(const ServerOptions& given);
    static void clearCommandLineOptions();

    // The Graph API's host, whose reachability the downloads follow.
    std::string graphHostName() const;
    // "http" or "https" with a host, nothing else; nothing for anything else.
    static std::optional<std::string> normaliseAddress(std::string_view address);
};

} // namespace orbisend
