#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/device/MailComposer.h"

namespace orbisend {

class RunLoop;
class URLLoader;
class URLOpener;
class UserDefaults;
class WorkQueue;

// Tell-a-friend: knows the application's store identifier, fetches its store data (genre,
// seller, icon address) once per version and keeps it in the settings store, builds the mail
// that recommends the application, and opens its rating and gift pages. The lookup runs on a
// background thread under the object's lock and hands what it found to the main thread; a
// lookup that fails leaves the mail with what is known and is tried again at the next
// setAppStoreID. Main thread only, apart from that lookup.
class iTellAFriend {
public:
    // Empty members take the shared services, looked up each time they are used.
    struct Services {
        RunLoop* loop = nullptr;
        URLLoader* loader = nullptr;
        UserDefaults* defaults = nullptr;
        URLOpener* opener = nullptr;
        MailComposer* mail = nullptr;
    };
    // What the phone's bundle and locale told: the versions and the locale's country.
    struct Bundle {
        std::string shortVersion;
        std::string version;
        std::string country;
        static Bundle current();
    };
    // Seconds the lookup waits for the store before it gives up until the next try.
    static constexpr double lookupTimeout = 20.0;

    static iTellAFriend& sharedInstance();
    iTellAFriend();
    iTellAFriend(Services services, Bundle bundle);
    // Abandons a lookup under way (its answer is dropped) and waits for its thread.
    ~iTellAFriend();
    iTellAFriend(const iTellAFriend&) = delete;
    iTellAFriend& operator=(const iTellAFriend&) = delete;

    void setAppStoreID(std::int64_t identifier);

    const std::string& applicationName() const { return m_applicationName; }
    const std::string& applicationGenreName() const { return m_applicationGenreName; }
    const std::string& applicationSellerName() const { return m_applicationSellerName; }
    const std::string& appStoreIconImage() const { return m_appStoreIconImage; }

    bool canTellAFriend();
    // The recommending mail, ready for the desktop's mail program.
    MailComposer::Message tellAFriendController() const;
    // Whether a store is configured: without one there is no gift page and no maker's page.
    bool hasStore() const;
    // The store's review page, else the product's AppStream page.
    std::string ratingAddress() const;
    // Opens ratingAddress(); false when nothing on the desktop opens it.
    bool rateThisApp();
    // Opens the gift page at once; the screen asks first where the product does. False
    // without a store.
    bool giftThisApp();
    std::optional<std::string> giftPageURL() const;
    std::string messageTitle() const;
    std::string message() const;
    // Plain text: the desktop's mail programs are handed their body through xdg-email, which
    // carries no markup, so the store page's address is written out.
    std::string messageBody() const;
    std::string appStoreURL() const;
    // The shorter store link that posts and tweets carry; empty without a store.
    std::string shareLinkURL() const;
    static std::optional<std::string> valueForKey(std::string_view key, std::string_view json);

    // Starts the lookup on the background thread unless one is under way or no store is
    // configured.
    void promptIfNetworkAvailable();
    bool lookupRunning() const { return m_lookupRunning; }

private:
    struct Found {
        std::optional<std::string> genre, icon, name, seller;
    };
    struct Pending;
    void checkForConnectivityInBackground(
        const std::string& url, const std::string& applicationKey, const std::shared_ptr<Pending>& pending);
    void lookupFinished(const std::string& applicationKey, std::optional<Found> found);
    UserDefaults& defaults() const;
    RunLoop& loop() const;
    URLOpener& opener() const;
    MailComposer& mail() const;

    Services m_services;
    std::int64_t m_appStoreID = 0;
    std::string m_appStoreCountry;
    std::string m_applicationVersion;
    std::string m_applicationKey;
    std::string m_applicationName;
    std::string m_applicationGenreName;
    std::string m_applicationSellerName;
    std::string m_appStoreIconImage;
    bool m_lookupRunning = false;
    // Held by the lookup thread for the whole of a lookup.
    std::mutex m_lookupMutex;
    std::shared_ptr<Pending> m_pending;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Last: its thread is joined before the members it uses go.
    std::unique_ptr<WorkQueue> m_queue;
};

} // namespace orbisend
