/*
 * Reads the store address setting and normalises it through ContentServer; a missing or rejected
 * value gives an empty string, and hostName works on that result.
 */
#include "info/StoreServer.h"

#include "foundation/UserDefaults.h"
#include "info/ContentServer.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

std::string StoreServer::baseAddress(const UserDefaults& defaults)
{
    return ContentServer::normalise(defaults.stringForKey(AppStoreServerKey).value_or("")).value_or("");
}

std::string StoreServer::baseAddress() { return baseAddress(UserDefaults::standardUserDefaults()); }

std::string StoreServer::hostName() { return ContentServer::hostName(baseAddress()); }

} // namespace orbisend
