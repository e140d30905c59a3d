/*
 * Builds the store addresses the app opens: rating, product, lookup, share and gift pages, the
 * developer page and the support address. Store pages start from the server address kept in the
 * user defaults, normalised by the content server. With no server set, the rating and product
 * pages fall back to the app-stream address and the developer page to none. The artist page and
 * support address each have their own setting, which is trimmed and counts as unset when blank.
 */
#include "info/AppStore.h"

#include "foundation/AsciiText.h"
#include "foundation/Format.h"
#include "foundation/UserDefaults.h"
#include "info/ContentServer.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

std::optional<std::string> AppStore::configuredAddress(const UserDefaults& defaults)
{
    const std::optional<std::string> configured = defaults.stringForKey(AppStoreServerKey);
    // No stored server means no store address, and every caller then takes its fallback.
    if (!configured)
        return std::nullopt;
    return ContentServer::normalise(*configured);
}

std::string AppStore::appStreamAddress() { return "appstream://" + std::string(appStreamID); }

std::string AppStore::ratingAddress(const UserDefaults& defaults, std::int64_t identifier)
{
    if (const std::optional<std::string> store = configuredAddress(defaults))
        return reviewPageURL(*store, identifier);
    return appStreamAddress();
}

std::string AppStore::productPageAddress(const UserDefaults& defaults, std::int64_t identifier)
{
    if (const std::optional<std::string> store = configuredAddress(defaults))
        return applicationPageURL(*store, identifier);
    return appStreamAddress();
}

std::string AppStore::lookupURL(std::string_view base, std::string_view country, std::int64_t identifier)
{
    // The country fills "%@" and the identifier "%d": country "us" and identifier 42 give the base
    // plus "/lookup?country=us&id=42".
    return std::string(base) + stringWithFormat("/lookup?country=%@&id=%d", {country, identifier});
}

std::string AppStore::applicationPageURL(std::string_view base, std::int64_t identifier)
{
    // The name in the path is always "app", so identifier 42 gives the base plus
    // "/us/app/app/id42?mt=8&ls=1".
    return std::string(base) + stringWithFormat("/us/app/%@/id%d?mt=8&ls=1", {"app", identifier});
}

std::string AppStore::shareLinkURL(std::string_view base, std::int64_t identifier)
{
    return std::string(base) + stringWithFormat("/app/id%d?mt=8", {identifier});
}

std::string AppStore::reviewPageURL(std::string_view base, std::int64_t identifier)
{
    return std::string(base)
        + stringWithFormat(
            "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=%d", {identifier});
}

std::string AppStore::giftPageURL(std::string_view base, std::int64_t identifier)
{
    return std::string(base)
        + stringWithFormat("/WebObjects/MZFinance.woa/wa/"
                           "giftSongsWizard?gift=1&salableAdamId=%d&productType=C&pricingParameter=STDQ",
            {identifier});
}

std::optional<std::string> AppStore::artistPageURL(const UserDefaults& defaults)
{
    // A missing key and a value that trims to nothing both end up empty here and fall through to
    // the store's developer page.
    const std::string configured(trimmed(defaults.stringForKey(ArtistPageKey).value_or("")));
    if (!configured.empty())
        return configured;
    if (const std::optional<std::string> store = configuredAddress(defaults))
        return *store + "/developer/orbisend";
    // There is no artist page only when neither the override nor a store server is set.
    return std::nullopt;
}

std::string AppStore::supportAddress(const UserDefaults& defaults)
{
    const std::string configured(trimmed(defaults.stringForKey(SupportEmailKey).value_or("")));
    // A missing or blank setting yields the built-in default support address.
    return configured.empty() ? std::string(defaultSupportAddress) : configured;
}

} // namespace orbisend
