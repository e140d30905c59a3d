/*
 * Recommends the application by mail and opens its store rating and gift pages, filling the mail
 * from store data that is looked up once per identifier and version. setAppStoreID builds that
 * key. When the settings store has not recorded the key, promptIfNetworkAvailable queues
 * checkForConnectivityInBackground on the object's work queue. That thread sends through the
 * loader, waits on a Pending for the answer or for cancellation, scans the reply and posts
 * lookupFinished to the run loop, which keeps the values and records the key.
 */
#include "info/iTellAFriend.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>

#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/TextEncoding.h"
#include "foundation/UserDefaults.h"
#include "foundation/WorkQueue.h"
#include "info/AppStore.h"
#include "info/LookupValueScanner.h"
#include "platform/device/URLOpener.h"
#include "platform/net/URLLoader.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace {

// A lookup answer is a few kilobytes; anything far larger is not one.
constexpr std::size_t largestReply = 1u << 20;

// "de_CH.UTF-8@euro" gives "CH"; the C locale and anything unreadable give "US".
std::string countryOfLocale()
{
    // The first variable that is set and non-empty decides. With LC_ALL="C" and LANG="en_GB.UTF-8"
    // the result is "US", because the break ends the search instead of trying the next variable.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0')
            continue;
        const std::string_view locale(value);
        const std::size_t underscore = locale.find('_');
        // Two characters must follow the underscore. For "de_CH" the underscore is at 2 and the
        // size is 5, so 2 + 3 > 5 is false and the code goes on.
        if (underscore == std::string_view::npos || underscore + 3 > locale.size())
            break;
        const std::string_view country = locale.substr(underscore + 1, 2);
        const bool letters = country[0] >= 'A' && country[0] <= 'Z' && country[1] >= 'A' && country[1] <= 'Z';
        const bool ends
            = underscore + 3 == locale.size() || locale[underscore + 3] == '.' || locale[underscore + 3] == '@';
        if (letters && ends)
            return std::string(country);
        break;
    }
    return "US";
}

} // namespace

// The answer of one lookup, shared between the waiting thread and the loader's completion.
struct iTellAFriend::Pending {
    URLLoader* loader = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    bool cancelled = false;
    std::optional<std::string> reply;
};

iTellAFriend::Bundle iTellAFriend::Bundle::current() { return {ORBISEND_VERSION, ORBISEND_VERSION, countryOfLocale()}; }

iTellAFriend& iTellAFriend::sharedInstance()
{
    static iTellAFriend instance;
    return instance;
}

iTellAFriend::iTellAFriend()
    : iTellAFriend(Services(), Bundle::current())
{ }

iTellAFriend::iTellAFriend(Services services, Bundle bundle)
    : m_services(services)
    , m_appStoreCountry(std::move(bundle.country))
    , m_applicationVersion(bundle.shortVersion.empty() ? std::move(bundle.version) : std::move(bundle.shortVersion))
    , m_queue(std::make_unique<WorkQueue>("tell-a-friend"))
{ }

// Setting cancelled wakes a lookup thread that waits on Pending, and it then returns without
// posting. Resetting the queue here waits for that thread while every member it uses still exists.
// A lookupFinished that was already posted checks a weak pointer to m_alive, which expires once
// the members are destroyed after this body.
iTellAFriend::~iTellAFriend()
{
    *m_alive = false;
    if (m_pending) {
        const std::lock_guard lock(m_pending->mutex);
        m_pending->cancelled = true;
        m_pending->changed.notify_all();
    }
    m_queue.reset();
}

UserDefaults& iTellAFriend::defaults() const
{
    return m_services.defaults != nullptr ? *m_services.defaults : UserDefaults::standardUserDefaults();
}

RunLoop& iTellAFriend::loop() const { return m_services.loop != nullptr ? *m_services.loop : RunLoop::main(); }

URLOpener& iTellAFriend::opener() const
{
    return m_services.opener != nullptr ? *m_services.opener : URLOpener::sharedOpener();
}

MailComposer& iTellAFriend::mail() const
{
    return m_services.mail != nullptr ? *m_services.mail : MailComposer::sharedComposer();
}

bool iTellAFriend::hasStore() const { return AppStore::configuredAddress(defaults()).has_value(); }

void iTellAFriend::setAppStoreID(std::int64_t identifier)
{
    m_appStoreID = identifier;
    // The key ties cached store data to one identifier and version. Identifier 123 with version
    // "2.1" gives "123-2.1", so a new version looks the data up again.
    m_applicationKey = stringWithFormat("%d-%@", {identifier, m_applicationVersion});
    UserDefaults& store = defaults();
    // Only when the settings store recorded this exact key are the saved genre, icon and seller
    // taken. The name is the localized program name then.
    const bool known = store.stringForKey(iTellAFriendAppKey) == m_applicationKey;
    if (known) {
        m_applicationName = localized("Program");
        m_applicationGenreName = store.stringForKey(iTellAFriendAppGenreNameKey).value_or("");
        m_appStoreIconImage = store.stringForKey(iTellAFriendAppStoreIconImageKey).value_or("");
        m_applicationSellerName = store.stringForKey(iTellAFriendAppSellerNameKey).value_or("");
    }
    if (m_applicationName.empty())
        m_applicationName = localized("Program");
    // An unknown key starts a lookup, and a lookup already running makes this a no-op. The
    // properties keep their earlier values until the lookup fills the empty ones.
    if (!known)
        promptIfNetworkAvailable();
}

void iTellAFriend::promptIfNetworkAvailable()
{
    if (m_lookupRunning)
        return;
    const std::optional<std::string> store = AppStore::configuredAddress(defaults());
    if (!store) {
        Log::write("no store configured: the store data is not looked up");
        return;
    }
    m_lookupRunning = true;
    m_pending = std::make_shared<Pending>();
    // The shared loader is made on the main thread; the lookup thread only sends through it.
    m_pending->loader = m_services.loader != nullptr ? m_services.loader : &URLLoader::sharedLoader();
    const std::string url = AppStore::lookupURL(*store, m_appStoreCountry, m_appStoreID);
    // The key is copied now, so the answer is recorded under the key this lookup started with,
    // even if setAppStoreID runs again meanwhile.
    m_queue->async([this, url, key = m_applicationKey, pending = m_pending] {
        checkForConnectivityInBackground(url, key, pending);
    });
}

void iTellAFriend::checkForConnectivityInBackground(
    const std::string& url, const std::string& applicationKey, const std::shared_ptr<Pending>& pending)
{
    const std::lock_guard lookup(m_lookupMutex);
    pending->loader->sendAsynchronousRequest(
        URLRequest::requestWithURL(url, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, lookupTimeout),
        [pending](const URLResponse& response, const Data& data, const URLError* error) {
            // The completion may run on the loader's own thread, so answered and reply are written
            // under the lock the waiting thread reads them with.
            const std::lock_guard lock(pending->mutex);
            if (error != nullptr)
                Log::write("store lookup failed: %s", error->message.c_str());
            else if (response.statusCode != 200 || data.size() > largestReply)
                Log::write("store lookup answered %d with %zu bytes", response.statusCode, data.size());
            else
                pending->reply
                    = sanitizedUTF8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
            pending->answered = true;
            pending->changed.notify_all();
        });
    std::optional<std::string> reply;
    {
        std::unique_lock lock(pending->mutex);
        // The loader's own time-out ends the request; the margin only guards against a loop
        // that stopped answering (the application quitting).
        pending->changed.wait_for(lock, std::chrono::duration<double>(lookupTimeout + 5.0),
            [&] { return pending->answered || pending->cancelled; });
        // A wait that ran out (25 seconds with the 20-second timeout) leaves answered false and
        // reply empty, and the code goes on with nothing found. Only cancellation returns without
        // posting.
        if (pending->cancelled)
            return;
        reply = std::move(pending->reply);
    }
    std::optional<Found> found;
    if (reply) {
        found.emplace();
        found->genre = valueForKey("primaryGenreName", *reply);
        found->icon = valueForKey("artworkUrl100", *reply);
        found->name = valueForKey("trackName", *reply);
        found->seller = valueForKey("sellerName", *reply);
    }
    // The call is posted even with nothing found, so m_lookupRunning is cleared after every lookup
    // that is not cancelled. The weak pointer drops the call once the object is gone.
    loop().post([this, alive = std::weak_ptr<bool>(m_alive), applicationKey, found = std::move(found)]() mutable {
        if (!alive.expired())
            lookupFinished(applicationKey, std::move(found));
    });
}

void iTellAFriend::lookupFinished(const std::string& applicationKey, std::optional<Found> found)
{
    // Runs on the run loop; clearing the flag lets the next setAppStoreID start a new lookup.
    m_lookupRunning = false;
    m_pending.reset();
    // No answer: tried again at the next setAppStoreID.
    if (!found)
        return;
    UserDefaults& store = defaults();
    // A property already set is neither overwritten nor saved again. A value missing from the
    // reply leaves both the property and the settings untouched.
    const auto fill = [&store](std::string& property, const std::optional<std::string>& value, std::string_view key) {
        if (!property.empty() || !value)
            return;
        property = *value;
        store.setObject(Value(*value), key);
    };
    fill(m_applicationGenreName, found->genre, iTellAFriendAppGenreNameKey);
    fill(m_appStoreIconImage, found->icon, iTellAFriendAppStoreIconImageKey);
    fill(m_applicationName, found->name, iTellAFriendAppNameKey);
    fill(m_applicationSellerName, found->seller, iTellAFriendAppSellerNameKey);
    // Recorded even when some values were missing, so this version is not looked up again and
    // later calls take the saved values.
    store.setObject(Value(applicationKey), iTellAFriendAppKey);
    store.synchronize();
}

std::optional<std::string> iTellAFriend::valueForKey(std::string_view key, std::string_view json)
{
    return scanLookupValue(key, json);
}

bool iTellAFriend::canTellAFriend() { return mail().canSendMail(); }

std::string iTellAFriend::messageTitle() const { return localizedFormat("Check out %@", {m_applicationName}); }

std::string iTellAFriend::message() const { return localized("Check out this application on the App Store:"); }

// Plain lines in this order: the message, a blank line, the name, then the seller and "Category:
// <genre>" when known, then the store page, a blank line and the note about mail lists.
std::string iTellAFriend::messageBody() const
{
    std::string body = message() + "\n\n" + m_applicationName + "\n";
    if (!m_applicationSellerName.empty())
        body += m_applicationSellerName + "\n";
    if (!m_applicationGenreName.empty())
        body += localizedFormat("Category: %@", {m_applicationGenreName}) + "\n";
    body += appStoreURL() + "\n\n" + localized("Please note that you have not been added to any email lists.");
    return body;
}

MailComposer::Message iTellAFriend::tellAFriendController() const
{
    MailComposer::Message mail;
    mail.subject = messageTitle();
    mail.body = messageBody();
    return mail;
}

std::string iTellAFriend::appStoreURL() const { return AppStore::productPageAddress(defaults(), m_appStoreID); }

std::string iTellAFriend::shareLinkURL() const
{
    // An AppStream page means nothing in a post read on another system: no link then.
    const std::optional<std::string> store = AppStore::configuredAddress(defaults());
    return store ? AppStore::shareLinkURL(*store, m_appStoreID) : std::string();
}

std::string iTellAFriend::ratingAddress() const { return AppStore::ratingAddress(defaults(), m_appStoreID); }

bool iTellAFriend::rateThisApp()
{
    const std::string address = ratingAddress();
    // openURL runs only when canOpenURL says yes; either one false gives false.
    return opener().canOpenURL(address) && opener().openURL(address);
}

std::optional<std::string> iTellAFriend::giftPageURL() const
{
    const std::optional<std::string> store = AppStore::configuredAddress(defaults());
    if (!store)
        return std::nullopt;
    return AppStore::giftPageURL(*store, m_appStoreID);
}

bool iTellAFriend::giftThisApp()
{
    const std::optional<std::string> page = giftPageURL();
    // False without a store or when opening fails; unlike rateThisApp, it does not ask canOpenURL
    // first.
    return page && opener().openURL(*page);
}

} // namespace orbisend
