/*
 * Keeps one process-wide active session and default services under a mutex, and moves each session
 * through its states. Opening either promotes a token from the cache at once or starts an
 * FBLoginFlow whose outcome arrives in loginEnded(). Reauthorization reuses the same flow but
 * leaves the session open. Every state change goes through transition(), which posts the open or
 * closed notification for the active session and calls the open handler. Errors that occur during
 * an open call are posted to the loop, so handlers never run inside the call.
 */
#include "social/FBSession.h"

#include <algorithm>
#include <mutex>

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "social/FBLoginFlow.h"

namespace orbisend {

namespace {

// Guards both globals below.
std::mutex sharedMutex;
std::shared_ptr<const FBSessionServices> sharedServices;
std::shared_ptr<FBSession> sharedActiveSession;

// Keeps the order of the first list and appends only the items it lacks. For example, {"email"}
// with {"email","user_friends"} gives {"email","user_friends"}.
std::vector<std::string> unionOf(std::vector<std::string> first, const std::vector<std::string>& second)
{
    for (const std::string& item : second)
        if (std::ranges::find(first, item) == first.end())
            first.push_back(item);
    return first;
}

bool isActive(const FBSession* session)
{
    // Compares pointers under the lock, because another thread may replace the active session.
    std::lock_guard lock(sharedMutex);
    return sharedActiveSession.get() == session;
}

} // namespace

void FBSession::setDefaultServices(std::shared_ptr<const FBSessionServices> services)
{
    std::lock_guard lock(sharedMutex);
    sharedServices = std::move(services);
}

// Creates the default services the first time they are needed, unless setDefaultServices() already
// supplied them.
std::shared_ptr<const FBSessionServices> FBSession::defaultServices()
{
    std::lock_guard lock(sharedMutex);
    if (!sharedServices)
        sharedServices = FBSessionServices::makeDefault();
    return sharedServices;
}

std::shared_ptr<FBSession> FBSession::activeSession()
{
    {
        std::lock_guard lock(sharedMutex);
        if (sharedActiveSession)
            return sharedActiveSession;
    }
    // The session is built outside the lock, because its constructor calls defaultServices(),
    // which takes the same non-recursive mutex. Another thread may set a session meanwhile, so the
    // check is repeated under the lock.
    auto session = std::make_shared<FBSession>(std::vector<std::string> {});
    std::lock_guard lock(sharedMutex);
    if (!sharedActiveSession)
        sharedActiveSession = std::move(session);
    return sharedActiveSession;
}

void FBSession::setActiveSession(std::shared_ptr<FBSession> session)
{
    std::shared_ptr<FBSession> previous;
    {
        std::lock_guard lock(sharedMutex);
        previous = std::exchange(sharedActiveSession, session);
    }
    // Announces the new session only when it differs from the previous one and is already open. A
    // session that opens later announces itself in transition().
    if (session && session != previous && session->isOpen())
        session->services().center.post(FBSessionDidBecomeOpenActiveSessionNotification, Value(), session.get());
}

bool FBSession::openActiveSessionWithAllowLoginUI(bool allowLoginUI)
{
    return openActiveSession({}, FBSessionDefaultAudienceNone, allowLoginUI, nullptr);
}

bool FBSession::openActiveSessionWithReadPermissions(
    std::vector<std::string> readPermissions, bool allowLoginUI, CompletionHandler completionHandler)
{
    return openActiveSession(
        std::move(readPermissions), FBSessionDefaultAudienceNone, allowLoginUI, std::move(completionHandler));
}

bool FBSession::openActiveSessionWithPermissions(
    std::vector<std::string> permissions, bool allowLoginUI, CompletionHandler completionHandler)
{
    return openActiveSession(
        std::move(permissions), FBSessionDefaultAudienceNone, allowLoginUI, std::move(completionHandler));
}

bool FBSession::openActiveSessionWithPublishPermissions(std::vector<std::string> publishPermissions,
    FBSessionDefaultAudience defaultAudience, bool allowLoginUI, CompletionHandler completionHandler)
{
    return openActiveSession(
        std::move(publishPermissions), defaultAudience, allowLoginUI, std::move(completionHandler));
}

bool FBSession::openActiveSession(std::vector<std::string> permissions, FBSessionDefaultAudience audience,
    bool allowLoginUI, CompletionHandler completionHandler)
{
    auto session = std::make_shared<FBSession>(std::move(permissions));
    session->setDefaultAudience(audience);
    // Without login UI, opening succeeds only from a cached token. In that case nothing else
    // changes and the active session is left as it was.
    if (session->state() != FBSessionStateCreatedTokenLoaded && !allowLoginUI)
        return false;
    setActiveSession(session);
    session->openWithCompletionHandler(std::move(completionHandler));
    // True only when the cached token opened the session synchronously. A login in progress
    // returns false and reports through the handler later.
    return session->isOpen();
}

FBSession::FBSession(std::vector<std::string> permissions, std::shared_ptr<const FBSessionServices> services)
    : m_services(services ? std::move(services) : defaultServices())
    , m_permissions(std::move(permissions))
{
    // A cached token replaces the requested permissions with the ones it was granted.
    if (std::optional<FBAccessTokenData> cached = tokenCache().fetchTokenInformation(m_services->now())) {
        m_token = std::move(*cached);
        m_permissions = m_token.permissions;
        m_state = FBSessionStateCreatedTokenLoaded;
    }
}

FBSession::~FBSession()
{
    // Cancelling drops the login's completion so it never reaches a destroyed session.
    if (m_login)
        m_login->cancel();
}

FBTokenCache FBSession::tokenCache() const
{
    // Built on each call from the services, so a cache object never outlives a change of
    // configuration.
    return FBTokenCache(m_services->tokenFile, m_services->configuration.appID, m_services->configuration.graphURL);
}

bool FBSession::hasPermission(std::string_view permission) const
{
    return std::ranges::find(m_permissions, permission) != m_permissions.end();
}

std::string FBSession::loginURL() const { return m_login ? m_login->authorizationURL() : std::string(); }

void FBSession::openWithCompletionHandler(CompletionHandler handler)
{
    // The handler is kept across later transitions. For sessions already open or opening, it is
    // stored and only runs at the next state change.
    m_openHandler = std::move(handler);
    switch (m_state) {
    case FBSessionStateCreatedTokenLoaded:
        transition(FBSessionStateOpen, nullptr);
        return;
    case FBSessionStateCreated:
        startLogin(m_permissions);
        return;
    case FBSessionStateOpen:
    case FBSessionStateOpenTokenExtended:
    case FBSessionStateCreatedOpening:
        return;
    case FBSessionStateClosedLoginFailed:
    case FBSessionStateClosed: {
        const FBError error {FBError::Kind::SessionClosed, "a closed session cannot be opened again"};
        const auto self = shared_from_this();
        m_services->loop.post([self, error] {
            if (CompletionHandler opened = std::exchange(self->m_openHandler, nullptr))
                opened(*self, self->m_state, &error);
        });
        return;
    }
    }
}

void FBSession::startLogin(std::vector<std::string> permissions)
{
    // Cancelling the earlier login drops its completion, so only the newest login can report.
    if (m_login)
        m_login->cancel();
    const std::weak_ptr<FBSession> weak = weak_from_this();
    m_login = std::make_shared<FBLoginFlow>(
        m_services, std::move(permissions), [weak](const FBLoginFlow::Outcome& outcome) {
            if (const auto session = weak.lock())
                session->loginEnded(outcome.token, outcome.error);
        });
    // During reauthorization the session stays open, so no Opening state is entered.
    if (!isOpen())
        transition(FBSessionStateCreatedOpening, nullptr);
    if (const Status started = m_login->start(); !started) {
        // Reported from the loop like every other outcome, never from inside the open call.
        const FBError error {FBError::Kind::Login, started.error()};
        const auto self = shared_from_this();
        m_services->loop.post([self, error] { self->loginEnded(std::nullopt, error); });
    }
}

void FBSession::loginEnded(const std::optional<FBAccessTokenData>& token, const FBError& error)
{
    // The flow has already finished, so dropping it here is its last use.
    m_login.reset();
    const bool reauthorizing = static_cast<bool>(m_reauthorizeHandler);
    if (!token) {
        // A failed reauthorization leaves the session open and only tells the reauthorization
        // handler.
        if (reauthorizing) {
            if (ReauthorizeHandler handler = std::exchange(m_reauthorizeHandler, nullptr))
                handler(*this, &error);
            return;
        }
        transition(FBSessionStateClosedLoginFailed, &error);
        return;
    }
    m_token = *token;
    m_permissions = token->permissions;
    // A failure to cache the token is logged, but the login still succeeds.
    if (const Status cached = tokenCache().cacheTokenInformation(m_token); !cached)
        Log::write("error: %s", cached.error().c_str());
    if (reauthorizing) {
        // Entering the TokenExtended state also calls the open handler, before the reauthorization
        // handler runs.
        transition(FBSessionStateOpenTokenExtended, nullptr);
        if (ReauthorizeHandler handler = std::exchange(m_reauthorizeHandler, nullptr))
            handler(*this, nullptr);
        return;
    }
    transition(FBSessionStateOpen, nullptr);
}

void FBSession::reauthorizeWithReadPermissions(
    std::vector<std::string> readPermissions, ReauthorizeHandler completionHandler)
{
    const auto self = shared_from_this();
    // Refuses a second concurrent reauthorization or a closed session, reporting from the loop.
    if (!isOpen() || m_reauthorizeHandler) {
        const FBError error {FBError::Kind::SessionClosed,
            isOpen() ? "a reauthorization is already under way" : "the session is not open"};
        m_services->loop.post([self, error, completionHandler] {
            if (completionHandler)
                completionHandler(*self, &error);
        });
        return;
    }
    const bool held = std::ranges::all_of(readPermissions, [this](const auto& name) { return hasPermission(name); });
    // When every requested permission is already held, success is reported without a login.
    if (held) {
        m_services->loop.post([self, completionHandler] {
            if (completionHandler)
                completionHandler(*self, nullptr);
        });
        return;
    }
    // A no-op stands in for an empty handler, because a non-null m_reauthorizeHandler is what
    // marks a reauthorization as under way in loginEnded().
    m_reauthorizeHandler = completionHandler ? std::move(completionHandler) : [](FBSession&, const FBError*) {};
    startLogin(unionOf(m_permissions, readPermissions));
}

void FBSession::closeAndClearTokenInformation() { closeWithState(FBSessionStateClosed, true); }

// Keeps the cached token, so a later session can open from it without a login.
void FBSession::close() { closeWithState(FBSessionStateClosed, false); }

void FBSession::accessTokenWasRejected()
{
    Log::write("the social network no longer accepts the login");
    closeWithState(FBSessionStateClosedLoginFailed, true);
}

void FBSession::closeWithState(FBSessionState state, bool forgetToken)
{
    if (m_login) {
        m_login->cancel();
        m_login.reset();
    }
    if (forgetToken) {
        tokenCache().clearToken();
        m_token = {};
    }
    if (ReauthorizeHandler handler = std::exchange(m_reauthorizeHandler, nullptr)) {
        const FBError error {FBError::Kind::SessionClosed, "the session was closed"};
        handler(*this, &error);
    }
    // An already closed session is not transitioned again, so a second close runs no handlers.
    if (m_state != FBSessionStateClosed && m_state != FBSessionStateClosedLoginFailed)
        transition(state, nullptr);
}

bool FBSession::handleOpenURL(const std::string& url)
{
    // The local copy keeps the flow alive while it runs. Its completion reaches loginEnded(),
    // which resets m_login in the middle of this call.
    const std::shared_ptr<FBLoginFlow> login = m_login;
    return login && login->handleOpenURL(url);
}

void FBSession::handleDidBecomeActive()
{
    // An expiration date of 0.0 means the token never expires, so only a set date that has passed
    // closes the session.
    if (isOpen() && m_token.expirationDate > 0.0 && m_token.expirationDate <= m_services->now()) {
        const FBError error {FBError::Kind::Login, "the login has expired"};
        Log::write("error: %s", error.message.c_str());
        closeWithState(FBSessionStateClosedLoginFailed, true);
    }
}

void FBSession::transition(FBSessionState state, const FBError* error)
{
    // Holds a reference to the session so it survives handlers that drop their own references to
    // it.
    const auto self = shared_from_this();
    const bool wasOpen = isOpen();
    m_state = state;
    const bool active = isActive(this);
    // Notifications go out only for the active session, and only when the session crosses between
    // open and not open.
    if (active && !wasOpen && isOpen())
        m_services->center.post(FBSessionDidBecomeOpenActiveSessionNotification, Value(), this);
    if (active && wasOpen && !isOpen())
        m_services->center.post(FBSessionDidBecomeClosedActiveSessionNotification, Value(), this);
    // The Opening state calls no handler.
    if (state == FBSessionStateCreatedOpening)
        return;
    const bool closed = state == FBSessionStateClosed || state == FBSessionStateClosedLoginFailed;
    // A closing state removes the handler so it runs once. Open states keep it for later changes.
    CompletionHandler handler = closed ? std::exchange(m_openHandler, nullptr) : m_openHandler;
    if (handler)
        handler(*this, state, error);
}

} // namespace orbisend
