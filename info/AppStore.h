#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbisend {

class UserDefaults;

// The store's addresses for one application: the lookup service, the application's page and
// share link, its review and gift pages, and the maker's pages. The host is configuration
// ("AppStoreServerKey"). Without it the pages still open at the public store (only a person's
// tap opens one) but nothing is looked up, so no run reaches the store unasked.
class AppStore {
public:
    // A placeholder until the maker's store host is configured.
    static constexpr std::string_view publicAddress = "https://store.orbisend.example";
    static constexpr std::string_view defaultSupportAddress = "support@orbisend.org";

    // The configured store, normalised as the content server's address is; nothing when unset
    // or unusable.
    static std::optional<std::string> configuredAddress(const UserDefaults& defaults);
    // The configured store or the public one.
    static std::string webAddress(const UserDefaults& defaults);

    static std::string lookupURL(std::string_view base, std::string_view country, std::int64_t identifier);
    // The application's page, as mails and the rating entry link to it.
    static std::string applicationPageURL(std::string_view base, std::int64_t identifier);
    // The shorter link that shares carry.
    static std::string shareLinkURL(std::string_view base, std::int64_t identifier);
    static std::string reviewPageURL(std::string_view base, std::int64_t identifier);
    static std::string giftPageURL(std::string_view base, std::int64_t identifier);
    // The maker's artist page: the setting "ArtistPageKey", else the maker's page on the store.
    static std::string artistPageURL(const UserDefaults& defaults);
    // The maker's support address: the setting "SupportEmailKey", else the default.
    static std::string supportAddress(const UserDefaults& defaults);
};

} // namespace orbisend
