/*
 * Runs one browser login from start to finish and turns its outcome into an access token. start()
 * opens a loopback listener, makes a random verifier and a random state, builds the authorization
 * address and arms a timeout. handleOpenURL() accepts only a redirect that carries the same state.
 * exchange() then trades the code and the verifier for a token, and fetchPermissions() attaches
 * the granted permissions. Every path, whether a timeout, a refusal, a network error or success,
 * ends in finish(), which disarms the timer, closes the listener and runs the completion at most
 * once.
 */
#include "social/FBLoginFlow.h"

#include <algorithm>
#include <sys/random.h>

#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "foundation/Sha256.h"
#include "platform/net/LoopbackRedirectListener.h"
#include "platform/net/URLLoader.h"
#include "social/FBGraphObjects.h"
#include "social/FBSessionServices.h"
#include "social/FBURLEncoding.h"

namespace orbisend {

namespace {

// The listener serves this path. Its full address, as returned by listen(), becomes the
// redirect_uri sent in both the authorization request and the token request.
constexpr const char* redirectPath = "/orbisend-login";
// Served to the browser as the answer to the redirect, so the user sees a closing message instead
// of an error page.
constexpr const char* donePage = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Orbisend</title></head>"
                                 "<body><p>You can close this window and return to Orbisend.</p></body></html>";

// 32 random bytes from the kernel: a verifier of 43 characters (RFC 7636 asks for 43 to 128).
std::string randomText(std::size_t bytes)
{
    // Keeps asking the kernel until every byte is filled, because getrandom may return fewer bytes
    // than requested.
    Data buffer(bytes);
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
    }
    // Encoded without padding. For example, 16 bytes give 24 base64 characters ending in "==",
    // which become the 22-character state.
    return FBLoginFlow::base64URL(buffer);
}

// Joins the permissions with commas to form the scope parameter. For example,
// {"email","public_profile"} gives "email,public_profile", and an empty list gives "".
std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ",") + item;
    return text;
}

// Checks run in a fixed order. A transport failure wins first, then an "error" dictionary in the
// JSON, whatever the status. After that, a non-JSON body or a status outside 200–299 counts as
// invalid. A nullopt result therefore guarantees the body parsed as JSON.
std::optional<FBError> graphError(const URLResponse& response, const Data& data, const URLError* failure)
{
    if (failure != nullptr)
        return FBError {FBError::Kind::Network, failure->message};
    const Result<Value> parsed = Json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (parsed && (*parsed)["error"].asDictionary() != nullptr) {
        const Value& error = (*parsed)["error"];
        return FBError {FBError::Kind::Login, error["message"].toString(), static_cast<int>(error["code"].toInteger()),
            error["type"].toString(), response.statusCode};
    }
    if (!parsed || response.statusCode < 200 || response.statusCode >= 300)
        return FBError {FBError::Kind::InvalidResponse, "HTTP status " + std::to_string(response.statusCode), 0, {},
            response.statusCode};
    return std::nullopt;
}

} // namespace

FBLoginFlow::FBLoginFlow(
    std::shared_ptr<const FBSessionServices> services, std::vector<std::string> permissions, Completion completion)
    : m_services(std::move(services))
    , m_permissions(std::move(permissions))
    , m_completion(std::move(completion))
{ }

FBLoginFlow::~FBLoginFlow()
{
    // Closing the listener stops any late redirect callback once the flow is gone.
    if (m_listener)
        m_listener->close();
}

std::string FBLoginFlow::base64URL(std::span<const std::uint8_t> bytes)
{
    std::string text = base64Encode(bytes);
    std::ranges::replace(text, '+', '-');
    std::ranges::replace(text, '/', '_');
    // Strips trailing '=' characters. For an empty input, find_last_not_of returns npos, npos + 1
    // wraps to 0, and the result is "".
    text.erase(text.find_last_not_of('=') + 1);
    return text;
}

// The S256 challenge is the base64url SHA-256 of the verifier text. Only the challenge goes into
// the authorization address, and the verifier itself is sent later in exchange().
std::string FBLoginFlow::codeChallenge(std::string_view verifier) { return base64URL(sha256(verifier)); }

Status FBLoginFlow::start()
{
    const FBConfiguration& configuration = m_services->configuration;
    if (configuration.appID.empty())
        return Error {"no application identifier is configured (\"FacebookAppID\" or --app-id)"};
    // The listener must exist before the address is built, because redirect_uri is whatever
    // address listen() reports.
    m_listener = m_services->makeListener();
    if (!m_listener)
        return Error {"cannot listen for the login's redirect"};
    // weak_from_this requires the flow to be owned by a shared_ptr. The listener callback holds
    // only a weak pointer, so a pending listener never keeps a dropped flow alive.
    const std::weak_ptr<FBLoginFlow> weak = weak_from_this();
    Result<std::string> redirect = m_listener->listen(redirectPath, donePage, [weak](const std::string& url) {
        if (const auto flow = weak.lock())
            flow->handleOpenURL(url);
    });
    if (!redirect)
        return Error {redirect.error()};
    m_redirectURL = *redirect;
    m_verifier = randomText(32);
    m_state = randomText(16);
    // Adds "&" when the configured login address already has a query, and "?" otherwise.
    m_authorizationURL = configuration.loginURL + (configuration.loginURL.find('?') == std::string::npos ? "?" : "&")
        + FBQueryString({{"client_id", configuration.appID}, {"redirect_uri", m_redirectURL}, {"state", m_state},
            {"response_type", "code"}, {"scope", joined(m_permissions)}, {"code_challenge", codeChallenge(m_verifier)},
            {"code_challenge_method", "S256"}});
    // The timeout reports through fail(), so it takes the same single-completion path as every
    // other outcome.
    m_timeout = Timer::once(m_services->loop, m_services->loginTimeout,
        [this] { fail(FBError::Kind::Login, "the login was not finished in time"); });
    // The login page is shown last, once the redirect listener, the secrets and the timeout are
    // all in place.
    m_services->presentLogin(m_authorizationURL);
    return success();
}

bool FBLoginFlow::handleOpenURL(const std::string& url)
{
    // Rejects the URL once a redirect has been consumed, before start() has set a redirect
    // address, or when the URL is not under that address.
    if (m_redirected || m_redirectURL.empty() || !url.starts_with(m_redirectURL))
        return false;
    const auto parameters = FBQueryParameters(url);
    const auto state = parameters.find("state");
    // A redirect without the matching state returns false without consuming anything, so a stray
    // request to the loopback port does not end the login.
    if (state == parameters.end() || state->second != m_state)
        return false;
    // From here on the URL counts as this login's redirect: true is returned whatever its content.
    m_redirected = true;
    if (m_listener)
        m_listener->close();
    if (const auto error = parameters.find("error"); error != parameters.end()) {
        const auto description = parameters.find("error_description");
        // Prefers the human-readable error_description and falls back to the bare error code.
        fail(FBError::Kind::Login, description != parameters.end() ? description->second : error->second);
        return true;
    }
    const auto code = parameters.find("code");
    if (code == parameters.end() || code->second.empty()) {
        fail(FBError::Kind::Login, "the login's redirect carried no code");
        return true;
    }
    exchange(code->second);
    return true;
}

void FBLoginFlow::cancel()
{
    m_completion = nullptr;
    m_timeout.invalidate();
    if (m_listener)
        m_listener->close();
}

// Exchanges the code for a token. The form body repeats redirect_uri and carries the verifier,
// which must match the challenge sent by start().
void FBLoginFlow::exchange(const std::string& code)
{
    const FBConfiguration& configuration = m_services->configuration;
    URLRequest request
        = URLRequest::requestWithURL(configuration.tokenURL, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 30.0);
    request.httpMethod = "POST";
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    const std::string body = FBQueryString({{"grant_type", "authorization_code"}, {"code", code},
        {"redirect_uri", m_redirectURL}, {"client_id", configuration.appID}, {"code_verifier", m_verifier}});
    request.httpBody = Data(body.begin(), body.end());
    const std::weak_ptr<FBLoginFlow> weak = weak_from_this();
    m_services->loader.sendAsynchronousRequest(
        request, [weak](const URLResponse& response, const Data& data, const URLError* failure) {
            const auto flow = weak.lock();
            if (!flow)
                return;
            if (std::optional<FBError> error = graphError(response, data, failure)) {
                // Any failure other than a network failure is reported as a login failure.
                error->kind = error->kind == FBError::Kind::Network ? FBError::Kind::Network : FBError::Kind::Login;
                flow->finish(Outcome {std::nullopt, std::move(*error)});
                return;
            }
            // Dereferencing the parse result is valid here, because graphError returned no error,
            // which implies the body parsed as JSON.
            const Value answer
                = *Json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
            const std::string* token = answer["access_token"].asString();
            if (token == nullptr || token->empty()) {
                flow->fail(FBError::Kind::Login, "the token exchange gave no token");
                return;
            }
            // Turns a lifetime into an absolute expiry time. For example, expires_in 3600 at now()
            // 1000 gives 4600. A missing or non-positive lifetime gives 0.0, which the session
            // treats as never expiring.
            const double lifetime = answer["expires_in"].toDouble();
            flow->fetchPermissions(
                FBAccessTokenData {*token, lifetime > 0 ? flow->m_services->now() + lifetime : 0.0, {}});
        });
}

// Second request with the new token. Its answer becomes token.permissions, and any error ends the
// login without a token.
void FBLoginFlow::fetchPermissions(FBAccessTokenData token)
{
    const URLRequest request = URLRequest::requestWithURL(
        m_services->configuration.graphURL + "me/permissions?access_token=" + FBPercentEncode(token.accessToken),
        URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 30.0);
    const std::weak_ptr<FBLoginFlow> weak = weak_from_this();
    m_services->loader.sendAsynchronousRequest(request,
        [weak, token = std::move(token)](
            const URLResponse& response, const Data& data, const URLError* failure) mutable {
            const auto flow = weak.lock();
            if (!flow)
                return;
            if (std::optional<FBError> error = graphError(response, data, failure)) {
                flow->finish(Outcome {std::nullopt, std::move(*error)});
                return;
            }
            // As in exchange(), a successful graphError check guarantees the body is valid JSON.
            token.permissions = FBGrantedPermissions(
                *Json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
            flow->finish(Outcome {std::move(token), {}});
        });
}

void FBLoginFlow::fail(FBError::Kind kind, std::string message)
{
    finish(Outcome {std::nullopt, FBError {kind, std::move(message)}});
}

void FBLoginFlow::finish(Outcome outcome)
{
    // Disarms the timer and closes the listener first, so neither can start another finish.
    m_timeout.invalidate();
    if (m_listener)
        m_listener->close();
    // Taking the completion out makes later calls no-ops. cancel() nulls it the same way, which is
    // why a cancelled login reports nothing.
    if (Completion completion = std::exchange(m_completion, nullptr)) {
        if (!outcome.token)
            Log::write("login failed: %s", outcome.error.description().c_str());
        completion(outcome);
    }
}

} // namespace orbisend
