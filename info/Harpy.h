#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace orbisend {

class RunLoop;
class URLLoader;
class URLOpener;

// Shows the update offer: a body, "Not now" and a blue "Update" that runs update.
class HarpyPresenter {
public:
    virtual ~HarpyPresenter() = default;
    virtual void showUpdateOffer(const std::string& body, const std::string& cancelTitle,
        const std::string& updateTitle, std::function<void()> update)
        = 0;
};

// The update check: asks the store's lookup service for the newest published version and, when
// the installed one is older, offers to open the store page. Nothing is remembered; without a
// store server configured nothing is asked.
class Harpy {
public:
    struct Services {
        // Null members take the shared ones at each use.
        URLLoader* loader = nullptr;
        URLOpener* opener = nullptr;
        std::shared_ptr<HarpyPresenter> presenter;
        // "http://host[:port]"; empty: no check.
        std::string storeAddress;
        std::string bundleVersion;
        std::string bundleName;
    };

    static void checkVersion();
    static void showAlertWithAppStoreVersion(const std::string& appStoreVersion);
    static void setPresenter(std::shared_ptr<HarpyPresenter> presenter);

    // The check and the offer with the given services (the class operations use the shared ones).
    static void checkVersion(Services services);
    static void showAlertWithAppStoreVersion(const Services& services, const std::string& appStoreVersion);

    // Numeric, component by component: "1.10" is newer than "1.9", "1.0" equals "1". Negative,
    // zero or positive as left is older, the same or newer.
    static int compareVersions(std::string_view left, std::string_view right);
    // The first "version" of the lookup reply's "results"; nothing for anything else.
    static std::optional<std::string> storeVersionFromLookup(const Data& reply);
};

} // namespace orbisend
