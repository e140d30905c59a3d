/*
 * Resolves the social network's addresses and application identifier, with command-line overrides
 * held in a mutex-guarded process-wide record that setCommandLineOptions fills and
 * clearCommandLineOptions empties. fromDefaults copies that record under the lock, then for each
 * address takes the override, else a stored setting that normaliseAddress accepts, else the
 * built-in default. Every address passes normaliseAddress on its way in, and the Graph address
 * always gets a trailing slash.
 */
#include "social/FBConfiguration.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <tuple>

#include "foundation/UserDefaults.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace {

struct Overrides {
    std::optional<std::string> graphURL;
    std::optional<std::string> loginURL;
    std::optional<std::string> tokenURL;
    std::optional<std::string> appID;
};

std::mutex overridesMutex;
Overrides overrides;

std::string withSlash(std::string address)
{
    if (!address.ends_with('/'))
        address += '/';
    return address;
}

std::string configured(const std::optional<std::string>& option, const UserDefaults& defaults, std::string_view key,
    std::string_view fallback)
{
    // Overrides were normalised when set, so they return as they are; a stored value that fails
    // normalisation silently gives way to the fallback.
    if (option)
        return *option;
    if (const std::optional<std::string> stored = defaults.stringForKey(key))
        if (const std::optional<std::string> address = FBConfiguration::normaliseAddress(*stored))
            return *address;
    return std::string(fallback);
}

} // namespace

std::optional<std::string> FBConfiguration::normaliseAddress(std::string_view address)
{
    while (!address.empty() && std::isspace(static_cast<unsigned char>(address.front())))
        address.remove_prefix(1);
    while (!address.empty() && std::isspace(static_cast<unsigned char>(address.back())))
        address.remove_suffix(1);
    const auto separator = address.find("://");
    if (separator == std::string_view::npos)
        return std::nullopt;
    std::string scheme(address.substr(0, separator));
    std::ranges::transform(
        scheme, scheme.begin(), [](char character) { return static_cast<char>(std::tolower(character)); });
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    const std::string_view rest = address.substr(separator + 3);
    if (rest.empty() || rest.front() == '/' || rest.front() == ':')
        return std::nullopt;
    for (const char character : address) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte <= 0x20 || byte >= 0x7f || character == '#' || character == '@')
            return std::nullopt;
    }
    return scheme + "://" + std::string(rest);
}

FBConfiguration FBConfiguration::current() { return fromDefaults(UserDefaults::standardUserDefaults()); }

FBConfiguration FBConfiguration::fromDefaults(const UserDefaults& defaults)
{
    Overrides options;
    {
        std::lock_guard lock(overridesMutex);
        // Copying under the lock keeps it held briefly and gives one consistent set of overrides
        // while the settings are read.
        options = overrides;
    }
    FBConfiguration configuration;
    configuration.graphURL = withSlash(configured(options.graphURL, defaults, FacebookGraphURLKey, defaultGraphURL));
    configuration.loginURL = configured(options.loginURL, defaults, FacebookLoginURLKey, defaultLoginURL);
    configuration.tokenURL = configured(options.tokenURL, defaults, FacebookTokenURLKey, defaultTokenURL);
    // The identifier is not normalised and has no default, so with neither source it is empty.
    configuration.appID = options.appID ? *options.appID : defaults.stringForKey(FacebookAppIDKey).value_or("");
    return configuration;
}

Status FBConfiguration::setCommandLineOptions(const ServerOptions& given)
{
    const std::optional<std::string>& server = given.socialServer;
    const std::optional<std::string>& graph = given.graphURL;
    const std::optional<std::string>& login = given.loginURL;
    const std::optional<std::string>& token = given.tokenURL;
    const std::optional<std::string>& appID = given.appID;
    Overrides taken;
    const auto address = [](const std::optional<std::string>& text, std::string_view option) -> Result<std::string> {
        const std::optional<std::string> normalised = normaliseAddress(*text);
        if (!normalised)
            return Error {std::string(option) + " needs an http or https address"};
        return *normalised;
    };
    if (server) {
        Result<std::string> base = address(server, "--social-server");
        if (!base)
            return Error {base.error()};
        std::string root = *base;
        while (root.ends_with('/'))
            root.pop_back();
        taken.graphURL = root + "/";
        taken.loginURL = root + "/dialog/oauth";
        taken.tokenURL = root + "/oauth/access_token";
    }
    for (const auto& [text, option, target] :
        {std::tuple {&graph, "--graph-url", &taken.graphURL}, std::tuple {&login, "--login-url", &taken.loginURL},
            std::tuple {&token, "--token-url", &taken.tokenURL}}) {
        if (!*text)
            continue;
        Result<std::string> normalised = address(*text, option);
        // An invalid address returns before the lock is taken, so a rejected command line changes
        // no override.
        if (!normalised)
            return Error {normalised.error()};
        *target = *normalised;
    }
    if (appID)
        taken.appID = *appID;
    // Only options given replace earlier overrides; the rest keep what a previous call set.
    std::lock_guard lock(overridesMutex);
    if (taken.graphURL)
        overrides.graphURL = taken.graphURL;
    if (taken.loginURL)
        overrides.loginURL = taken.loginURL;
    if (taken.tokenURL)
        overrides.tokenURL = taken.tokenURL;
    if (taken.appID)
        overrides.appID = taken.appID;
    return success();
}

void FBConfiguration::clearCommandLineOptions()
{
    std::lock_guard lock(overridesMutex);
    overrides = {};
}

std::string FBConfiguration::graphHostName() const
{
    std::string_view rest = graphURL;
    if (const auto separator = rest.find("://"); separator != std::string_view::npos)
        rest.remove_prefix(separator + 3);
    rest = rest.substr(0, rest.find('/'));
    if (rest.starts_with('[')) {
        const auto end = rest.find(']');
        return end == std::string_view::npos ? std::string() : std::string(rest.substr(1, end - 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

} // namespace orbisend
