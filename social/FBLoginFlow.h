#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "social/FBError.h"
#include "social/FBTokenCache.h"

namespace orbisend {

class LoopbackRedirectListener;
struct FBSessionServices;

// One login in the system browser: the authorization code flow with PKCE (RFC 7636) and a
// loopback redirect (RFC 8252). start() listens on 127.0.0.1 and shows the login page; the
// browser's redirect comes back through handleOpenURL(), which checks the state, exchanges the
// code for a token and asks which permissions were granted. The completion runs once, on the
// main loop: with the token, or with the reason there is none.
class FBLoginFlow : public std::enable_shared_from_this<FBLoginFlow> {
public:
    struct Outcome {
        std::optional<FBAccessTokenData> token;
        FBError error;
    };
    using Completion = std::function<void(const Outcome& outcome)>;

    FBLoginFlow(
        std::shared_ptr<const FBSessionServices> services, std::vector<std::string> permissions, Completion completion);
    ~FBLoginFlow();
    FBLoginFlow(const FBLoginFlow&) = delete;
    FBLoginFlow& operator=(const FBLoginFlow&) = delete;

    // Fails at once when no application identifier is configured or nothing can listen.
    [[nodiscard]] Status start();
    // True when url is this login's redirect (it is then consumed).
    bool handleOpenURL(const std::string& url);
    // Drops the login; the completion is not called.
    void cancel();
    const std::string& authorizationURL() const { return m_authorizationURL; }

    // base64url without padding, as PKCE and the state use it.
    static std::string base64URL(std::span<const std::uint8_t> bytes);
    static std::string codeChallenge(std::string_view verifier);

private:
    void exchange(const std::string& code);
    void fetchPermissions(FBAccessTokenData token);
    void finish(Outcome outcome);
    void fail(FBError::Kind kind, std::string message);

    std::shared_ptr<const FBSessionServices> m_services;
    std::vector<std::string> m_permissions;
    Completion m_completion;
    std::unique_ptr<LoopbackRedirectListener> m_listener;
    std::string m_verifier;
    std::string m_state;
    std::string m_redirectURL;
    std::string m_authorizationURL;
    bool m_redirected = false;
    Timer m_timeout;
};

} // namespace orbisend
