#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"
#include "platform/net/URLLoader.h"

namespace orbisend {

class NoticePresenter;
class Reachability;
class URLOpener;
class UserDefaults;

// The store identifier that names the notice file ("/%dimg.txt") on the content server.
inline constexpr int kNoticeStoreIdentifier = 418226350;

// The remote notice poller. While idle it waits for the content server to become reachable or
// the app to return to the foreground; then it fetches the notice file every 10 s until the file
// holds a notice this device has not shown, loads the notice's picture and shows the notice
// once. Without a configured content server it never fetches anything.
class KPNotifications final : private URLConnectionDelegate {
public:
    using Fields = std::array<std::string, 7>;

    struct Services {
        URLLoader& loader;
        URLOpener& opener;
        // Null: the standard store as it is at each use.
        UserDefaults* defaults;
        NotificationCenter& center;
        RunLoop& loop;
    };

    // The shared poller, created on the first call with the shared services and the configured
    // content server.
    static KPNotifications& startNotifications();
    // Where the shared poller shows its notices (the window, the command line); until one is
    // installed a notice is logged and not marked as shown.
    static void setPresenter(std::shared_ptr<NoticePresenter> presenter);

    // contentServer: base address as ContentServer::baseAddress gives it; empty disables polling.
    KPNotifications(Services services, std::string contentServer, std::shared_ptr<NoticePresenter> presenter);
    ~KPNotifications() override;
    KPNotifications(const KPNotifications&) = delete;
    KPNotifications& operator=(const KPNotifications&) = delete;

    void startNewNotifier();
    void becomeForeground();
    void reachabilityChanged(const Notification& notification);
    void createUrlConnectionFromURL(const std::string& url);
    static std::string getStringFromData(const Data& data);
    void controlString(const std::string& text);
    void showAlerViewWithMessageFromArray(const Fields& fields);

    bool methodWaiting() const { return m_methodWaiting; }
    const Reachability* hostReach() const { return m_hostReach.get(); }
    void setNoticePresenter(std::shared_ptr<NoticePresenter> presenter);

    // The 7 fields of a notice file's text, or nothing when it does not hold exactly 7.
    static std::optional<Fields> fieldsFromString(std::string_view text);
    // Whether a notice button may open this address: http and https addresses with a host only.
    // Everything else comes from a server we do not control.
    static bool isOpenableAddress(std::string_view address);

private:
    void connection(URLConnection& connection, const URLResponse& didReceiveResponse) override;
    void connection(URLConnection& connection, const Data& didReceiveData) override;
    void connectionDidFinishLoading(URLConnection& connection) override;
    void connection(URLConnection& connection, const URLError& didFailWithError) override;

    UserDefaults& defaults() const;
    void pictureLoaded(const Fields& fields, const URLResponse& response, const Data& data, const URLError* error);

    Services m_services;
    std::string m_contentServer;
    std::shared_ptr<NoticePresenter> m_presenter;
    std::unique_ptr<Reachability> m_hostReach;
    std::unique_ptr<URLConnection> m_connection;
    Timer m_pollTimer;
    ScopedObserver m_reachabilityObserver;
    ScopedObserver m_foregroundObserver;
    std::optional<Data> m_allData;
    int m_statusCode = 0;
    bool m_methodWaiting = false;
    std::string m_pictureRequestFor;
    // Lets late completions of picture requests know this poller is gone.
    std::shared_ptr<KPNotifications*> m_self;
};

} // namespace orbisend
