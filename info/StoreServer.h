#pragma once

#include <string>

namespace orbisend {

class UserDefaults;

// Where the software store's lookup service and pages live: the settings value
// "AppStoreServerKey" ("http://host[:port]"), the one tell-a-friend uses too. Without one
// nothing is looked up.
class StoreServer {
public:
    static std::string baseAddress(const UserDefaults& defaults);
    static std::string baseAddress();
    static std::string hostName();
};

} // namespace orbisend
