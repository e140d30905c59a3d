#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "social/FBError.h"
#include "social/FBSessionServices.h"
#include "social/FBTokenCache.h"

namespace orbisend {

class FBLoginFlow;

enum FBSessionState : int {
    FBSessionStateCreated = 0,
    FBSessionStateCreatedTokenLoaded = 1,
    FBSessionStateCreatedOpening = 2,
    FBSessionStateClosedLoginFailed = 257,
    FBSessionStateClosed = 258,
    FBSessionStateOpen = 513,
    FBSessionStateOpenTokenExtended = 514,
};

enum FBSessionDefaultAudience : int {
    FBSessionDefaultAudienceNone = 0,
    FBSessionDefaultAudienceOnlyMe = 10,
    FBSessionDefaultAudienceFriends = 20,
    FBSessionDefaultAudienceEveryone = 30,
};

inline constexpr std::string_view FBSessionDidBecomeOpenActiveSessionNotification
    = "com.facebook.sdk:FBSessionDidBecomeOpenActiveSessionNotification";
inline constexpr std::string_view FBSessionDidBecomeClosedActiveSessionNotification
    = "com.facebook.sdk:FBSessionDidBecomeClosedActiveSessionNotification";

// A login session at the social network, and the one process-wide active session. A session
// opens from the cached token when there is one, else (when allowed) through a login in the
// system browser. Its open completion handler is called again on each later change of state
// until the session closes. The active session's opening and closing are posted on the
// session's notification centre. Main thread only; every handler runs on the main loop.
class FBSession : public std::enable_shared_from_this<FBSession> {
public:
    using CompletionHandler = std::function<void(FBSession& session, FBSessionState state, const FBError* error)>;
    using ReauthorizeHandler = std::function<void(FBSession& session, const FBError* error)>;

    // The services new sessions use; null goes back to the shared ones, made at first use.
    static void setDefaultServices(std::shared_ptr<const FBSessionServices> services);
    static std::shared_ptr<const FBSessionServices> defaultServices();

    // Never null: a new session (with its cached token, if any) when none was set.
    static std::shared_ptr<FBSession> activeSession();
    static void setActiveSession(std::shared_ptr<FBSession> session);

    // Each makes a session with these permissions and opens it when a cached token allows it
    // without a login, or when allowLoginUI; it then becomes the active session. True when the
    // session opened from the cache at once.
    static bool openActiveSessionWithAllowLoginUI(bool allowLoginUI);
    static bool openActiveSessionWithReadPermissions(
        std::vector<std::string> readPermissions, bool allowLoginUI, CompletionHandler completionHandler);
    static bool openActiveSessionWithPermissions(
        std::vector<std::string> permissions, bool allowLoginUI, CompletionHandler completionHandler);
    static bool openActiveSessionWithPublishPermissions(std::vector<std::string> publishPermissions,
        FBSessionDefaultAudience defaultAudience, bool allowLoginUI, CompletionHandler completionHandler);

    // initWithPermissions:
    explicit FBSession(std::vector<std::string> permissions, std::shared_ptr<const FBSessionServices> services = {});
    ~FBSession();
    FBSession(const FBSession&) = delete;
    FBSession& operator=(const FBSession&) = delete;

    void openWithCompletionHandler(CompletionHandler handler);
    // Asks for more permissions with a new login; the session stays open with its old token
    // when that fails.
    void reauthorizeWithReadPermissions(std::vector<std::string> readPermissions, ReauthorizeHandler completionHandler);
    // Closes and forgets the cached token (logging out).
    void closeAndClearTokenInformation();
    // Closes and keeps the cached token for the next start.
    void close();
    // True when url is the redirect of this session's login (which it then finishes).
    bool handleOpenURL(const std::string& url);
    // The app became active. The browser's redirect reaches the listener whether or not the
    // window is active, so a login under way goes on waiting; an open session whose token has
    // expired meanwhile closes, so that callers log in again.
    void handleDidBecomeActive();
    // A request was refused because the token is no longer valid (revoked, expired): the
    // session closes with the login failed and forgets the token.
    void accessTokenWasRejected();

    bool isOpen() const { return m_state == FBSessionStateOpen || m_state == FBSessionStateOpenTokenExtended; }
    FBSessionState state() const { return m_state; }
    const std::vector<std::string>& permissions() const { return m_permissions; }
    bool hasPermission(std::string_view permission) const;
    const std::string& accessToken() const { return m_token.accessToken; }
    double expirationDate() const { return m_token.expirationDate; }
    void setDefaultAudience(FBSessionDefaultAudience audience) { m_defaultAudience = audience; }
    // The login page a pending login waits on; empty otherwise.
    std::string loginURL() const;
    const FBSessionServices& services() const { return *m_services; }

private:
    static bool openActiveSession(std::vector<std::string> permissions, FBSessionDefaultAudience audience,
        bool allowLoginUI, CompletionHandler completionHandler);
    void transition(FBSessionState state, const FBError* error);
    void startLogin(std::vector<std::string> permissions);
    void loginEnded(const std::optional<FBAccessTokenData>& token, const FBError& error);
    void closeWithState(FBSessionState state, bool forgetToken);
    FBTokenCache tokenCache() const;

    std::shared_ptr<const FBSessionServices> m_services;
    FBSessionState m_state = FBSessionStateCreated;
    std::vector<std::string> m_permissions;
    FBAccessTokenData m_token;
    FBSessionDefaultAudience m_defaultAudience = FBSessionDefaultAudienceNone;
    CompletionHandler m_openHandler;
    ReauthorizeHandler m_reauthorizeHandler;
    std::shared_ptr<FBLoginFlow> m_login;
};

} // namespace orbisend
