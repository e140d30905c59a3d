#pragma once

#include <filesystem>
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
    // A newer version is installed than the one running: only a restart is needed.
    virtual void showInstalledUpdate(const std::string& body, const std::string& okTitle) = 0;
};

// The update check: asks the store's lookup service for the newest published version and, when
// the installed one is older, offers to open the store page. Without a store server it reads the
// release list of the installed AppStream metadata instead (the package manager updates it with
// the program): a newer release there than the one running asks for a restart. Nothing is
// remembered.
class Harpy {
public:
    struct Services {
        // Null members take the shared ones at each use.
        URLLoader* loader = nullptr;
        URLOpener* opener = nullptr;
        std::shared_ptr<HarpyPresenter> presenter;
        // "http://host[:port]"; empty: the installed metadata is read instead.
        std::string storeAddress;
        std::string bundleVersion;
        std::string bundleName;
        // The installed AppStream metadata; empty or missing: no check without a store.
        std::filesystem::path installedMetadata;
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
    // The newest version of the "release" elements of AppStream metadata; nothing without one.
    static std::optional<std::string> newestReleaseInMetadata(std::string_view metadata);
    // Where the package installs the metadata: share/metainfo beside the bundle's share/orbisend.
    static std::filesystem::path installedMetadataFile();
};

} // namespace orbisend
