/*
 * Exercises the social network session, its browser login, its token cache and its Graph requests
 * against a manual run loop and a fake loader, so every network answer comes from the test. SetUp
 * installs default services built from the loop, the loader, the center, a configuration, a token
 * file in a temporary folder, a listener factory that forwards to one fake, a recorder of
 * presented login URLs and a clock the tests set; it also records open and closed notices.
 * finishLogin plays the rest of a login, checking the token exchange and answering it and the
 * permissions request. FBRequestTest opens a session from a cached token before each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation/Json.h"
#include "foundation/NotificationCenter.h"
#include "social/FBGraphObjects.h"
#include "social/FBLoginFlow.h"
#include "social/FBRequest.h"
#include "social/FBSession.h"
#include "social/FBURLEncoding.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/net/FakeLoopbackRedirectListener.h"
#include "testing/platform/net/FakeURLLoader.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

// Graph base, login page and token endpoint of the configuration every test uses unless it sets
// its own.
const std::string graph = "http://graph.test/";
const std::string loginPage = "http://graph.test/dialog/oauth";
const std::string tokenURL = "http://graph.test/oauth/access_token";

// Records every state the open handler receives and its error message, or an empty string when
// there is none, so whole sequences can be compared.
struct Opened {
    std::vector<FBSessionState> states;
    std::vector<std::string> errors;
    FBSession::CompletionHandler handler()
    {
        return [this](FBSession&, FBSessionState state, const FBError* error) {
            states.push_back(state);
            errors.push_back(error != nullptr ? error->message : "");
        };
    }
};

class FBSessionTest : public testing::Test {
protected:
    // Each login owns its listener; they all reach the fixture's one, which outlives them.
    struct Forwarding final : LoopbackRedirectListener {
        // Every login builds its own listener through the factory in SetUp. This one hands each
        // call to the fixture's fake, so tests can deliver redirects and check isListening on that
        // single object.
        explicit Forwarding(FakeLoopbackRedirectListener& target)
            : target(target)
        { }
        Result<std::string> listen(const std::string& path, std::string pageText, Handler handler) override
        {
            return target.listen(path, std::move(pageText), std::move(handler));
        }
        void close() override { target.close(); }
        FakeLoopbackRedirectListener& target;
    };

    void SetUp() override
    {
        // The clock lambda reads the member, so a test that changes clock changes the time the
        // session sees. The last value, 300 seconds, is how long a login may wait before it fails,
        // as the forgotten login shows.
        services = std::make_shared<const FBSessionServices>(
            FBSessionServices {loop, loader, center, FBConfiguration {graph, loginPage, tokenURL, "app-1"},
                folder.path() / "FBTokenCache.json", [this] { return std::make_unique<Forwarding>(fakeListener); },
                [this](const std::string& url) { presented.push_back(url); }, [this] { return clock; }, 300.0});
        // The services are set before the active session is cleared, so the next session is built
        // from them.
        FBSession::setDefaultServices(services);
        FBSession::setActiveSession(nullptr);
        // Kept in observers so they stay registered for the whole test.
        observers.emplace_back(center, std::string(FBSessionDidBecomeOpenActiveSessionNotification),
            [this](const Notification&) { notices.push_back("open"); });
        observers.emplace_back(center, std::string(FBSessionDidBecomeClosedActiveSessionNotification),
            [this](const Notification&) { notices.push_back("closed"); });
    }
    void TearDown() override
    {
        // The active session and the services are static; clearing them keeps one test from
        // leaking into the next.
        FBSession::setActiveSession(nullptr);
        FBSession::setDefaultServices(nullptr);
    }

    // Plays the browser and the server through a whole login that grants `granted`.
    void finishLogin(const std::vector<std::string>& granted, const std::string& token = "token-1")
    {
        ASSERT_FALSE(presented.empty());
        // The state of the login in progress, taken from the last URL presented.
        const auto query = FBQueryParameters(presented.back());
        // Delivered to the listener as the browser's redirect would be, with the state
        // percent-encoded again.
        listener->deliver("code=the-code&state=" + FBPercentEncode(query.at("state")));
        // The redirect must lead to exactly one request, the token exchange.
        auto exchange = loader.takePendingRequests();
        ASSERT_EQ(exchange.size(), 1u);
        const URLRequest& request = exchange[0].request;
        EXPECT_EQ(request.url, tokenURL);
        EXPECT_EQ(request.httpMethod, "POST");
        const std::string body(request.httpBody.begin(), request.httpBody.end());
        const auto form = FBQueryParameters("?" + body);
        EXPECT_EQ(form.at("grant_type"), "authorization_code");
        EXPECT_EQ(form.at("code"), "the-code");
        EXPECT_EQ(form.at("client_id"), "app-1");
        EXPECT_EQ(form.at("redirect_uri"), listener->address());
        // The code verifier sent with the exchange must hash to the challenge sent on the login
        // page.
        EXPECT_EQ(FBLoginFlow::codeChallenge(form.at("code_verifier")), query.at("code_challenge"));
        loader.complete(std::move(exchange[0]),
            FakeURLLoader::Answer::ok(
                "{\"access_token\":\"" + token + "\",\"token_type\":\"bearer\",\"expires_in\":3600}"));
        // Lets the session read the token and ask for the granted permissions.
        loop.runUntilIdle();
        auto permissions = loader.takePendingRequests();
        ASSERT_EQ(permissions.size(), 1u);
        EXPECT_EQ(permissions[0].request.url, graph + "me/permissions?access_token=" + token);
        Value::Array data;
        for (const std::string& name : granted)
            data.emplace_back(Value::Dictionary {{"permission", Value(name)}, {"status", Value("granted")}});
        loader.complete(std::move(permissions[0]),
            FakeURLLoader::Answer::ok(Json::serialize(Value(Value::Dictionary {{"data", Value(std::move(data))}}))));
        loop.runUntilIdle();
    }

    ManualRunLoop loop;
    ScopedMainRunLoop installed {loop};
    TemporaryFolder folder;
    FakeURLLoader loader {loop};
    NotificationCenter center;
    FakeLoopbackRedirectListener fakeListener;
    // Points at the same fake, so tests can use listener-> no matter which object the login
    // reached.
    FakeLoopbackRedirectListener* listener = &fakeListener;
    std::vector<std::string> presented;
    std::vector<std::string> notices;
    std::vector<ScopedObserver> observers;
    // Start time in seconds; tests compare expirations against it.
    double clock = 1'000'000.0;
    std::shared_ptr<const FBSessionServices> services;
};

TEST_F(FBSessionTest, ALoginInTheBrowserOpensTheActiveSessionAndCachesTheTokenPrivately)
{
    Opened opened;
    // Returns false because there is no cached token: the login is started and the session is not
    // yet open.
    EXPECT_FALSE(FBSession::openActiveSessionWithReadPermissions({"user_photos"}, true, opened.handler()));
    const auto session = FBSession::activeSession();
    EXPECT_EQ(session->state(), FBSessionStateCreatedOpening);
    ASSERT_EQ(presented.size(), 1u);
    // The login URL is presented once, and it is the one the session reports.
    EXPECT_EQ(session->loginURL(), presented[0]);
    EXPECT_TRUE(presented[0].starts_with(loginPage + "?"));
    const auto query = FBQueryParameters(presented[0]);
    EXPECT_EQ(query.at("client_id"), "app-1");
    EXPECT_EQ(query.at("redirect_uri"), listener->address());
    EXPECT_EQ(query.at("response_type"), "code");
    EXPECT_EQ(query.at("scope"), "user_photos");
    EXPECT_EQ(query.at("code_challenge_method"), "S256");
    // The state must be at least 16 characters long.
    EXPECT_GE(query.at("state").size(), 16u);

    finishLogin({"public_profile", "user_photos"});
    // The handler hears Open exactly once, and the token expires at 1,003,600, which is 3600
    // seconds after the clock.
    EXPECT_EQ(opened.states, std::vector<FBSessionState> {FBSessionStateOpen});
    EXPECT_TRUE(session->isOpen());
    EXPECT_EQ(session->accessToken(), "token-1");
    EXPECT_TRUE(session->hasPermission("user_photos"));
    EXPECT_DOUBLE_EQ(session->expirationDate(), clock + 3600);
    EXPECT_EQ(notices, std::vector<std::string> {"open"});
    // The listener is closed once the login has finished.
    EXPECT_FALSE(listener->isListening());

    struct stat status { };
    ASSERT_EQ(::stat((folder.path() / "FBTokenCache.json").c_str(), &status), 0);
    // The token file is readable and writable by its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The next start opens from the cache without asking anyone.
    FBSession::setActiveSession(nullptr);
    presented.clear();
    // Opening without login UI succeeds from the cached token alone.
    EXPECT_TRUE(FBSession::openActiveSessionWithAllowLoginUI(false));
    EXPECT_TRUE(FBSession::activeSession()->isOpen());
    EXPECT_EQ(FBSession::activeSession()->accessToken(), "token-1");
    EXPECT_TRUE(presented.empty());
}

TEST_F(FBSessionTest, RedirectsThatAreNotThisLoginsAreIgnoredAndAFailedLoginClosesTheSession)
{
    struct Case {
        const char* name;
        std::string query;
        bool handled;
        const char* error;
    };
    // A redirect carrying another login's state is not handled and leaves the session opening. A
    // declined redirect, or one with no code, is handled and fails the login with that message.
    const Case cases[] = {
        {"a stranger's state", "code=x&state=forged", false, ""},
        {"declined", "error=access_denied&error_description=Permissions+error&state={state}", true,
            "Permissions error"},
        {"no code", "state={state}", true, "the login's redirect carried no code"},
    };
    for (const Case& row : cases) {
        presented.clear();
        Opened opened;
        // Each row starts a new login, so every case sees a fresh state.
        FBSession::openActiveSessionWithReadPermissions({"user_photos"}, true, opened.handler());
        const auto session = FBSession::activeSession();
        std::string query = row.query;
        if (const auto at = query.find("{state}"); at != std::string::npos)
            query.replace(at, 7, FBQueryParameters(presented.back()).at("state"));
        EXPECT_EQ(session->handleOpenURL(listener->address() + "?" + query), row.handled) << row.name;
        loop.runUntilIdle();
        if (!row.handled) {
            EXPECT_EQ(session->state(), FBSessionStateCreatedOpening) << row.name;
            EXPECT_TRUE(opened.states.empty()) << row.name;
            continue;
        }
        EXPECT_EQ(opened.states, std::vector<FBSessionState> {FBSessionStateClosedLoginFailed}) << row.name;
        EXPECT_EQ(opened.errors.front(), row.error) << row.name;
    }
    // A login nobody finishes ends on its own.
    Opened forgotten;
    // Nobody answers, and after 300 seconds the login fails by itself.
    FBSession::openActiveSessionWithReadPermissions({"user_photos"}, true, forgotten.handler());
    loop.advance(300.0);
    EXPECT_EQ(forgotten.states, std::vector<FBSessionState> {FBSessionStateClosedLoginFailed});
    // Failed logins post no notices, since none of these sessions ever opened.
    EXPECT_TRUE(notices.empty());
}

TEST_F(FBSessionTest, WithoutAnApplicationIdentifierTheLoginFailsAtOnce)
{
    // Built with an empty application identifier and without the login time limit.
    FBSession::setDefaultServices(std::make_shared<const FBSessionServices>(
        FBSessionServices {loop, loader, center, FBConfiguration {graph, loginPage, tokenURL, ""},
            folder.path() / "FBTokenCache.json", [] { return std::make_unique<FakeLoopbackRedirectListener>(); },
            [](const std::string&) {}, [] { return 0.0; }}));
    Opened opened;
    FBSession::openActiveSessionWithReadPermissions({"user_photos"}, true, opened.handler());
    // The failure waits for the run loop instead of reaching the handler from inside the call.
    EXPECT_TRUE(opened.states.empty()) << "never from inside the call";
    loop.runUntilIdle();
    EXPECT_EQ(opened.states, std::vector<FBSessionState> {FBSessionStateClosedLoginFailed});
    // The error message names the missing setting.
    EXPECT_NE(opened.errors.front().find("FacebookAppID"), std::string::npos);
}

TEST_F(FBSessionTest, CachedTokensOpenOnlyForTheirApplicationAndServerAndWhileValid)
{
    // Expires 100 seconds after the starting clock.
    const FBAccessTokenData token {"cached", clock + 100, {"user_photos"}};
    struct Case {
        const char* name;
        std::string appID;
        std::string graphURL;
        double now;
        bool opens;
    };
    // Opening at exactly the expiry time fails, and a token cached for another application or
    // server is not used.
    const Case cases[] = {
        {"valid", "app-1", graph, clock, true},
        {"expired", "app-1", graph, clock + 100, false},
        {"another application", "app-2", graph, clock, false},
        {"another server", "app-1", "http://elsewhere.test/", clock, false},
    };
    for (const Case& row : cases) {
        // Each row rewrites the token file with its own application and server before opening.
        ASSERT_TRUE(
            FBTokenCache(folder.path() / "FBTokenCache.json", row.appID, row.graphURL).cacheTokenInformation(token));
        clock = row.now;
        FBSession::setActiveSession(nullptr);
        EXPECT_EQ(FBSession::openActiveSessionWithAllowLoginUI(false), row.opens) << row.name;
        EXPECT_EQ(FBSession::activeSession()->isOpen(), row.opens) << row.name;
        // Back to the starting time for the next row.
        clock = 1'000'000.0;
    }
    // No row may fall back to a browser login.
    EXPECT_TRUE(presented.empty());
}

TEST_F(FBSessionTest, CloseKeepsTheTokenAndCloseAndClearForgetsIt)
{
    ASSERT_TRUE(FBTokenCache(folder.path() / "FBTokenCache.json", "app-1", graph)
                    .cacheTokenInformation({"cached", 0.0, {"user_photos"}}));
    Opened opened;
    ASSERT_TRUE(FBSession::openActiveSessionWithReadPermissions({"user_photos"}, false, opened.handler()));
    // Closing posts closed after open and keeps the token file.
    FBSession::activeSession()->close();
    EXPECT_EQ(opened.states, (std::vector<FBSessionState> {FBSessionStateOpen, FBSessionStateClosed}));
    EXPECT_EQ(notices, (std::vector<std::string> {"open", "closed"}));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "FBTokenCache.json"));

    FBSession::setActiveSession(nullptr);
    ASSERT_TRUE(FBSession::openActiveSessionWithAllowLoginUI(false));
    // Clearing deletes the token file, so the next open without login UI fails.
    FBSession::activeSession()->closeAndClearTokenInformation();
    EXPECT_FALSE(FBSession::activeSession()->isOpen());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "FBTokenCache.json"));
    FBSession::setActiveSession(nullptr);
    EXPECT_FALSE(FBSession::openActiveSessionWithAllowLoginUI(false));
}

TEST_F(FBSessionTest, ReauthorizingAsksOnlyForWhatIsMissing)
{
    Opened opened;
    FBSession::openActiveSessionWithReadPermissions({"user_photos"}, true, opened.handler());
    finishLogin({"user_photos"});
    const auto session = FBSession::activeSession();

    std::vector<std::string> results;
    const auto record = [&](FBSession&, const FBError* error) { results.push_back(error ? error->message : "ok"); };
    presented.clear();
    // A permission that is already held completes with no error and presents nothing.
    session->reauthorizeWithReadPermissions({"user_photos"}, record);
    loop.runUntilIdle();
    EXPECT_EQ(results, std::vector<std::string> {"ok"});
    EXPECT_TRUE(presented.empty());

    session->reauthorizeWithReadPermissions({"publish_actions"}, record);
    // A missing permission starts a new login whose scope lists the held permissions and the new
    // one, comma-separated.
    EXPECT_EQ(FBQueryParameters(presented.at(0)).at("scope"), "user_photos,publish_actions");
    finishLogin({"user_photos", "publish_actions"}, "token-2");
    EXPECT_EQ(results, (std::vector<std::string> {"ok", "ok"}));
    // The session is the same object, now extended with the new token, and the original open
    // handler also hears the extension.
    EXPECT_EQ(session->state(), FBSessionStateOpenTokenExtended);
    EXPECT_EQ(session->accessToken(), "token-2");
    EXPECT_TRUE(session->hasPermission("publish_actions"));
    EXPECT_EQ(opened.states, (std::vector<FBSessionState> {FBSessionStateOpen, FBSessionStateOpenTokenExtended}));
}

// Every request test begins with a session opened from a cached token whose value contains a
// space, so its encoding shows in URLs and bodies.
class FBRequestTest : public FBSessionTest {
protected:
    void SetUp() override
    {
        FBSessionTest::SetUp();
        ASSERT_TRUE(FBTokenCache(folder.path() / "FBTokenCache.json", "app-1", graph)
                        .cacheTokenInformation({"tok en", 0.0, {"user_photos", "publish_actions"}}));
        ASSERT_TRUE(FBSession::openActiveSessionWithAllowLoginUI(false));
        // Notices from the opening are dropped so each test sees only its own.
        notices.clear();
    }

    struct Answer {
        std::optional<Value> result;
        std::optional<FBError> error;
    };

    // Starts one request, answers its single pending connection, runs the loop and returns what
    // the handler received. lastRequest keeps the request for URL and body checks.
    Answer run(const FBRequest& request, FakeURLLoader::Answer answer)
    {
        Answer got;
        request.startWithCompletionHandler([&](FBRequestConnection&, const Value& result, const FBError* error) {
            got.result = result;
            if (error != nullptr)
                got.error = *error;
        });
        auto pending = loader.takePendingRequests();
        EXPECT_EQ(pending.size(), 1u);
        if (!pending.empty()) {
            lastRequest = pending[0].request;
            loader.complete(std::move(pending[0]), std::move(answer));
        }
        loop.runUntilIdle();
        return got;
    }

    URLRequest lastRequest;
};

TEST_F(FBRequestTest, GraphAnswersAreResultsOrErrors)
{
    struct Case {
        const char* name;
        FakeURLLoader::Answer answer;
        std::optional<FBError::Kind> error;
        int code;
    };
    // A 403 with an error object is a Graph error carrying its code. A body that is not JSON, or a
    // 502 with an empty object, is an invalid response. A failed connection is a network error.
    const Case cases[] = {
        {"a listing", FakeURLLoader::Answer::ok("{\"data\":[{\"id\":\"1\",\"name\":\"A\"}]}"), std::nullopt, 0},
        {"an error object",
            FakeURLLoader::Answer::ok(
                "{\"error\":{\"message\":\"(#10) no\",\"type\":\"OAuthException\",\"code\":10}}", 403),
            FBError::Kind::Graph, 10},
        {"not JSON", FakeURLLoader::Answer::ok("<html>"), FBError::Kind::InvalidResponse, 0},
        {"a bare error status", FakeURLLoader::Answer::ok("{}", 502), FBError::Kind::InvalidResponse, 0},
        {"no connection", FakeURLLoader::Answer::fail("refused"), FBError::Kind::Network, 0},
    };
    for (const Case& row : cases) {
        const Answer got = run(FBRequest::requestForGraphPath("me/albums"), row.answer);
        // The token is appended to every URL, with its space encoded as %20.
        EXPECT_EQ(lastRequest.url, graph + "me/albums?access_token=tok%20en") << row.name;
        ASSERT_EQ(got.error.has_value(), row.error.has_value()) << row.name;
        if (row.error) {
            EXPECT_EQ(got.error->kind, *row.error) << row.name;
            EXPECT_EQ(got.error->code, row.code) << row.name;
        }
    }
    // None of these errors closes the session.
    EXPECT_TRUE(FBSession::activeSession()->isOpen());
    const Answer paged = run(
        FBRequest::requestForGraphPath("1001/photos?limit=20&offset=40"), FakeURLLoader::Answer::ok("{\"data\":[]}"));
    // A path that already has a query gets the token joined with &.
    EXPECT_EQ(lastRequest.url, graph + "1001/photos?limit=20&offset=40&access_token=tok%20en");
}

TEST_F(FBRequestTest, ARefusedTokenClosesTheSessionAndForgetsIt)
{
    const Answer got = run(FBRequest::requestForMe(),
        FakeURLLoader::Answer::ok(
            "{\"error\":{\"message\":\"Error validating access token\",\"type\":\"OAuthException\",\"code\":190}}",
            400));
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error->code, 190);
    // Code 190 closes the session as a failed login, posts closed and deletes the cached token.
    EXPECT_EQ(FBSession::activeSession()->state(), FBSessionStateClosedLoginFailed);
    EXPECT_EQ(notices, std::vector<std::string> {"closed"});
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "FBTokenCache.json"));

    // Requests of a closed session fail without reaching the network.
    std::optional<FBError> closed;
    FBRequest::requestForMe().startWithCompletionHandler(
        [&](FBRequestConnection&, const Value&, const FBError* error) { closed = *error; });
    loop.runUntilIdle();
    EXPECT_EQ(closed->kind, FBError::Kind::SessionClosed);
    // The closed-session error arrives through the loop, and no request reaches the loader.
    EXPECT_TRUE(loader.takePendingRequests().empty());
}

TEST_F(FBRequestTest, PostsGoAsFormsAndPhotosAsMultipart)
{
    // A post with plain values goes as a form: the token first, then the fields, with & and spaces
    // percent-encoded.
    run(FBRequest(FBSession::activeSession(), "me/feed", {{"message", Value("Sent with Orbisend & co")}}, "POST"),
        FakeURLLoader::Answer::ok("{\"id\":\"1_2\"}"));
    EXPECT_EQ(lastRequest.url, graph + "me/feed");
    EXPECT_EQ(lastRequest.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(std::string(lastRequest.httpBody.begin(), lastRequest.httpBody.end()),
        "access_token=tok%20en&message=Sent%20with%20Orbisend%20%26%20co");

    // Binary bytes, used to check that the multipart body carries them unchanged.
    const Data jpeg {0xFF, 0xD8, 0xFF, 0x00, 0x0D, 0x0A};
    std::optional<Value> answer;
    // A connection can be built and started directly, each request with its own handler.
    auto shared = std::make_shared<FBRequestConnection>();
    shared->addRequest(FBRequest(FBSession::activeSession(), "me/photos",
                           {{"source", Value(jpeg)}, {"message", Value("hello")}}, "POST"),
        [&](FBRequestConnection&, const Value& result, const FBError*) { answer = result; });
    shared->start();
    auto pending = loader.takePendingRequests();
    ASSERT_EQ(pending.size(), 1u);
    const URLRequest request = pending[0].request;
    EXPECT_TRUE(request.valueForHTTPHeaderField("Content-Type")->starts_with("multipart/form-data; boundary="));
    const std::string body(request.httpBody.begin(), request.httpBody.end());
    EXPECT_NE(body.find("name=\"message\"\r\n\r\nhello\r\n"), std::string::npos);
    // The photo bytes appear unchanged, right before the closing CRLF and boundary dashes.
    EXPECT_NE(body.find(std::string(jpeg.begin(), jpeg.end()) + "\r\n--"), std::string::npos);
    loader.complete(std::move(pending[0]), FakeURLLoader::Answer::ok("{\"id\":\"9\",\"post_id\":\"1_3\"}"));
    loop.runUntilIdle();
    EXPECT_EQ((*answer)["post_id"].toString(), "1_3");
}

// Listings count only as a dictionary with a "data" array; unusable elements are skipped.
TEST(FBGraphObjects, ListingsFollowTheDataArrayRule)
{
    const auto parse = [](const char* text) { return *Json::parse(text); };
    // A value that is not a dictionary, a data entry that is not an array, or a missing data key
    // gives no listing at all.
    EXPECT_FALSE(FBGraphAlbum::albumsFrom(parse("[]")));
    EXPECT_FALSE(FBGraphAlbum::albumsFrom(parse("{\"data\":{}}")));
    EXPECT_FALSE(FBGraphPhoto::photosFrom(parse("{\"albums\":[]}")));
    // Elements without an id, or that are not dictionaries, are dropped. A numeric id, a count
    // given as a string and a cover photo given as a bare id are all accepted.
    const auto albums = FBGraphAlbum::albumsFrom(
        parse("{\"data\":[{\"id\":\"1001\",\"name\":\"Summer\",\"count\":3,\"cover_photo\":{\"id\":\"2001\"}},"
              "{\"name\":\"no id\"},7,{\"id\":1002,\"name\":\"Old\",\"count\":\"2\",\"cover_photo\":\"2005\"}]}"));
    ASSERT_TRUE(albums);
    ASSERT_EQ(albums->size(), 2u);
    EXPECT_EQ((*albums)[0].coverPhotoID, "2001");
    EXPECT_EQ((*albums)[1].id, "1002");
    EXPECT_EQ((*albums)[1].count, 2);
    EXPECT_EQ((*albums)[1].coverPhotoID, "2005");

    // A photo whose only source is neither http nor https is dropped. From an images list, the
    // first http or https source is taken.
    const auto photos = FBGraphPhoto::photosFrom(parse(
        "{\"data\":[{\"id\":\"2001\",\"source\":\"http://s/1.jpg\",\"picture\":\"http://s/1t.jpg\",\"width\":10},"
        "{\"id\":\"2002\",\"source\":\"file:///etc/passwd\"},"
        "{\"id\":\"2003\",\"images\":[{\"source\":\"javascript:x\"},{\"source\":\"https://s/3.jpg\",\"width\":5}]}]}"));
    ASSERT_TRUE(photos);
    ASSERT_EQ(photos->size(), 2u);
    EXPECT_EQ((*photos)[0].picture, "http://s/1t.jpg");
    EXPECT_EQ((*photos)[1].source, "https://s/3.jpg");
    // The cover URL asks for a thumbnail and carries the percent-encoded token.
    EXPECT_EQ(FBGraphAlbum::coverURL(graph, "1001", "a b"), graph + "1001/picture?type=thumbnail&access_token=a%20b");
    // Only permissions whose status is granted are kept.
    EXPECT_EQ(FBGrantedPermissions(parse("{\"data\":[{\"permission\":\"user_photos\",\"status\":\"granted\"},"
                                         "{\"permission\":\"publish_actions\",\"status\":\"declined\"}]}")),
        std::vector<std::string> {"user_photos"});
}

} // namespace
} // namespace orbisend
