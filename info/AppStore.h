#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbisend {

class UserDefaults;

// The store's addresses for one application: the lookup service, the application's page and
// share link, its review and gift pages, and the maker's pages. The host is configuration
// ("AppStoreServerKey"). Without it the product's page is its AppStream id, which the desktop's
// software centre opens, and there is no gift page, no maker's page and nothing to look up.
class AppStore {
public:
    static constexpr std::string_view appStreamID = "org.orbisend.Orbisend";
    static constexpr std::string_view defaultSupportAddress = "support@orbisend.org";

    // The configured store, normalised as the content server's address is; nothing when unset
    // or unusable.
    static std::optional<std::string> configuredAddress(const UserDefaults& defaults);
    // "appstream://" and the id: the product's page in the desktop's software centre.
    static std::string appStreamAddress();
    // Where "Rate" leads: the configured store's review page, else the AppStream page.
    static std::string ratingAddress(const UserDefaults& defaults, std::int64_t identifier);
    // The application's page: the configured store's, else the AppStream page.
    static std::string productPageAddress(const UserDefaults& defaults, std::int64_t identifier);

    static std::string lookupURL(std::string_view base, std::string_view country, std::int64_t identifier);
    // The application's page, as mails and the rating entry link to it.
    static std::string applicationPageURL(std::string_view base, std::int64_t identifier);
    // The shorter link that shares carry.
    static std::string shareLinkURL(std::string_view base, std::int64_t identifier);
    static std::string reviewPageURL(std::string_view base, std::int64_t identifier);
    static std::string giftPageURL(std::string_view base, std::int64_t identifier);
    // The maker's artist page: the setting "ArtistPageKey", else the maker's page on the
    // configured store; nothing without either.
    static std::optional<std::string> artistPageURL(const UserDefaults& defaults);
    // The maker's support address: the setting "SupportEmailKey", else the default.
    static std::string supportAddress(const UserDefaults& defaults);
};

} // namespace orbisend
