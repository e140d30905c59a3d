/*
 * Checks whether a newer version of the app exists and tells the user. With a store address, it
 * fetches the lookup reply and reads results[0].version. If that is newer than the running
 * version, it offers an update that opens the store page. Without one, it reads the installed
 * AppStream metainfo file and, if it lists a newer release, asks for a restart. compareVersions
 * orders versions by their numeric components throughout.
 */
#include "info/Harpy.h"

#include <charconv>
#include <limits>
#include <mutex>

#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Json.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "info/AppStore.h"
#include "info/BundleInfo.h"
#include "info/StoreServer.h"
#include "platform/device/URLOpener.h"
#include "platform/net/URLLoader.h"

namespace orbisend {

namespace {

// The identifier that both the lookup request and the update page carry.
constexpr std::string_view appStoreIdentifier = "418226350";
constexpr double lookupTimeout = 30.0;
// A lookup reply names one app; anything much larger is not one.
constexpr std::size_t largestLookupReply = 1u << 20;

std::mutex presenterMutex;
std::shared_ptr<HarpyPresenter> sharedPresenter;

// Takes a snapshot at each call, so a presenter set later does not reach a check already under
// way.
Harpy::Services sharedServices()
{
    Harpy::Services services;
    {
        const std::lock_guard lock(presenterMutex);
        services.presenter = sharedPresenter;
    }
    services.storeAddress = StoreServer::baseAddress();
    services.installedMetadata = Harpy::installedMetadataFile();
    services.bundleVersion = BundleInfo::version();
    services.bundleName = BundleInfo::name();
    return services;
}

// The next numeric component of a version, and the rest after its dot; text that is no number
// counts as 0, a number too large for 64 bits as the largest.
std::uint64_t takeComponent(std::string_view& version)
{
    const std::size_t dot = version.find('.');
    const std::string_view component = version.substr(0, dot);
    version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(component.data(), component.data() + component.size(), number);
    (void)end;
    return error == std::errc::result_out_of_range ? std::numeric_limits<std::uint64_t>::max() : number;
}

// Metadata lists a few dozen releases; a file much larger is not ours.
constexpr std::uint64_t largestMetadata = 1u << 20;

void checkInstalledMetadata(const Harpy::Services& services)
{
    // An unreadable or oversized file ends the check without a message.
    if (services.installedMetadata.empty())
        return;
    const Result<Data> bytes = readFile(services.installedMetadata, largestMetadata);
    if (!bytes)
        return;
    const std::optional<std::string> newest
        = Harpy::newestReleaseInMetadata(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!newest || Harpy::compareVersions(services.bundleVersion, *newest) >= 0)
        return;
    const std::string body = localizedFormat(
        "Version %@ of %@ is installed. Restart %@ to use it.", {*newest, services.bundleName, services.bundleName});
    if (!services.presenter) {
        Log::write("version %s is installed; no screen to say so on", newest->c_str());
        return;
    }
    services.presenter->showInstalledUpdate(body, localized("Ok"));
}

} // namespace

std::optional<std::string> Harpy::newestReleaseInMetadata(std::string_view metadata)
{
    std::optional<std::string> newest;
    std::size_t at = 0;
    // Skipping the eight characters of "<release", an entry must go on with a blank. This excludes
    // "<releases>".
    while ((at = metadata.find("<release", at)) != std::string_view::npos) {
        at += 8;
        // "<releases>" holds the list; each "<release ...>" is one entry.
        if (at >= metadata.size() || (metadata[at] != ' ' && metadata[at] != '\t' && metadata[at] != '\n'))
            continue;
        const std::size_t end = metadata.find('>', at);
        // With no closing ">", the tag runs to the end of the text.
        const std::string_view tag = metadata.substr(at, end == std::string_view::npos ? end : end - at);
        const std::size_t attribute = tag.find("version=");
        // Needs room for the quote at offset 8 and at least one character after it. `<release
        // version="1.4">` yields "1.4".
        if (attribute == std::string_view::npos || attribute + 9 >= tag.size())
            continue;
        const char quote = tag[attribute + 8];
        if (quote != '"' && quote != '\'')
            continue;
        const std::size_t close = tag.find(quote, attribute + 9);
        if (close == std::string_view::npos)
            continue;
        const std::string version(tag.substr(attribute + 9, close - attribute - 9));
        // Keeps the highest; empty versions are skipped and an equal version keeps the first one
        // found.
        if (!version.empty() && (!newest || compareVersions(*newest, version) < 0))
            newest = version;
    }
    return newest;
}

std::filesystem::path Harpy::installedMetadataFile()
{
    return Paths::resources().parent_path() / "metainfo" / (std::string(AppStore::appStreamID) + ".metainfo.xml");
}

void Harpy::setPresenter(std::shared_ptr<HarpyPresenter> presenter)
{
    const std::lock_guard lock(presenterMutex);
    sharedPresenter = std::move(presenter);
}

void Harpy::checkVersion() { checkVersion(sharedServices()); }

void Harpy::showAlertWithAppStoreVersion(const std::string& appStoreVersion)
{
    showAlertWithAppStoreVersion(sharedServices(), appStoreVersion);
}

void Harpy::checkVersion(Services services)
{
    // No store configured: the installed metadata is the only source of a newer version.
    if (services.storeAddress.empty()) {
        checkInstalledMetadata(services);
        return;
    }
    URLLoader& loader = services.loader != nullptr ? *services.loader : URLLoader::sharedLoader();
    const std::string address = services.storeAddress + "/lookup?id=" + std::string(appStoreIdentifier);
    loader.sendAsynchronousRequest(
        URLRequest::requestWithURL(address, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, lookupTimeout),
        [services](const URLResponse& response, const Data& data, const URLError* error) {
            // A failed, empty, oversized or non-2xx reply is dropped silently. A status of 0, a
            // response without an HTTP status, is accepted.
            const bool answered = error == nullptr && !data.empty() && data.size() <= largestLookupReply
                && (response.statusCode == 0 || (response.statusCode >= 200 && response.statusCode < 300));
            if (!answered)
                return;
            const std::optional<std::string> storeVersion = storeVersionFromLookup(data);
            if (storeVersion && compareVersions(services.bundleVersion, *storeVersion) < 0)
                showAlertWithAppStoreVersion(services, *storeVersion);
        });
}

void Harpy::showAlertWithAppStoreVersion(const Services& services, const std::string& appStoreVersion)
{
    if (!services.presenter) {
        Log::write("update %s available; no screen to offer it on", appStoreVersion.c_str());
        return;
    }
    const std::string body = localizedFormat(
        "A new version of %@ is available. Please update to version %@ now.", {services.bundleName, appStoreVersion});
    // The store's application page: the store address, "/app/id" and the identifier.
    const std::string page = services.storeAddress + stringWithFormat("/app/id%@", {std::string(appStoreIdentifier)});
    URLOpener* opener = services.opener;
    // The opener pointer and page are copied into the callback. It opens the page only when it is
    // a web address, and a null opener means the shared one at the time of the click.
    services.presenter->showUpdateOffer(body, localized("Not now"), localized("Update"), [opener, page] {
        URLOpener& target = opener != nullptr ? *opener : URLOpener::sharedOpener();
        if (URLOpener::isWebAddress(page))
            target.openURL(page);
    });
}

// Missing components count as 0: "1.2" equals "1.2.0", and "1.9" is below "1.10" because 9 < 10.
int Harpy::compareVersions(std::string_view left, std::string_view right)
{
    while (!left.empty() || !right.empty()) {
        const std::uint64_t leftPart = takeComponent(left);
        const std::uint64_t rightPart = takeComponent(right);
        if (leftPart != rightPart)
            return leftPart < rightPart ? -1 : 1;
    }
    return 0;
}

// Expects {"results":[{"version":"..."}]}; only the first result counts, and a missing or empty
// version gives nothing.
std::optional<std::string> Harpy::storeVersionFromLookup(const Data& reply)
{
    const Result<Value> parsed
        = Json::parse(std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size()));
    if (!parsed)
        return std::nullopt;
    const Value* results = parsed->find("results");
    const Value::Array* list = results != nullptr ? results->asArray() : nullptr;
    if (list == nullptr || list->empty())
        return std::nullopt;
    const Value* version = list->front().find("version");
    const std::string* text = version != nullptr ? version->asString() : nullptr;
    if (text == nullptr || text->empty())
        return std::nullopt;
    return *text;
}

} // namespace orbisend
