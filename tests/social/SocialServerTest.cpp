// The social client on the real Qt loop against the local Graph-compatible server: the login in
// a "browser" (a plain GET that follows the redirect to the loopback listener), listings, posts
// and a revoked token.
#include <gtest/gtest.h>

#include "foundation/NotificationCenter.h"
#include "platform/net/LoopbackRedirectListener.h"
#include "platform/net/URLLoader.h"
#include "social/FBGraphObjects.h"
#include "social/FBRequest.h"
#include "social/FBSession.h"
#include "tests/social/DownloadTestSupport.h"
#include "tests/social/GraphServerProcess.h"
#include "tests/support/QtWait.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

class SocialServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The test later expects two albums, "Summer" with seven photos and a second whose cover
        // is the ten bytes written to Winter/snow.jpg.
        std::filesystem::create_directories(photos.path() / "Summer");
        std::filesystem::create_directories(photos.path() / "Winter");
        // Seven files of 1000 to 1006 bytes named photo0 to photo6, the order the paging test
        // expects them back in.
        for (int index = 0; index < 7; ++index)
            writeBytes(photos.path() / "Summer" / ("photo" + std::to_string(index) + ".jpg"),
                patternBytes(1000 + static_cast<std::size_t>(index)));
        writeBytes(photos.path() / "Winter" / "snow.jpg", patternBytes(10));
        // The app id given to the server matches the one in the configuration below.
        server = std::make_unique<GraphServerProcess>(photos.path(), std::vector<std::string> {"--app-id", "app-7"});
        // An empty base means the server did not start; the test is skipped with the server's
        // error instead of failing.
        if (server->base().empty())
            GTEST_SKIP() << server->error();
        FBConfiguration configuration {
            server->base(), server->base() + "dialog/oauth", server->base() + "oauth/access_token", "app-7"};
        // The browser callback fetches the login URL through the server helper and keeps the
        // status code, which the first test expects to be 200.
        FBSession::setDefaultServices(std::make_shared<const FBSessionServices>(
            FBSessionServices {RunLoop::main(), URLLoader::sharedLoader(), NotificationCenter::defaultCenter(),
                configuration, home.path() / "FBTokenCache.json", [] { return makeLoopbackRedirectListener(); },
                // The browser: follows the login page's redirect to the loopback address.
                [this](const std::string& url) { browserAnswer = server->get(url).statusCode; }, [] { return 0.0; },
                60.0}));
        // No session from an earlier test may still be active when a test logs in.
        FBSession::setActiveSession(nullptr);
    }
    void TearDown() override
    {
        // The active session is dropped before the services it was opened with are removed.
        FBSession::setActiveSession(nullptr);
        FBSession::setDefaultServices(nullptr);
    }

    // The open handler stays with the session and hears of its closing later, so it writes to
    // the fixture, never to this function's locals.
    FBSessionState logIn(std::vector<std::string> permissions)
    {
        // Cleared so that front() is the first state this login reports.
        openedStates.clear();
        FBSession::openActiveSessionWithReadPermissions(std::move(permissions), true,
            [this](FBSession&, FBSessionState opened, const FBError*) { openedStates.push_back(opened); });
        // EXPECT rather than ASSERT: on a timeout FBSessionStateCreated is returned, and the
        // caller's ASSERT_EQ reports the failure.
        EXPECT_TRUE(waitUntil([&] { return !openedStates.empty(); }, 30000));
        return openedStates.empty() ? FBSessionStateCreated : openedStates.front();
    }

    struct Answer {
        Value result;
        std::optional<FBError> error;
    };
    // Starts the request and spins Qt's loop until its completion fills answer; the error is
    // copied so the Answer still holds it after the handler returns.
    Answer run(const FBRequest& request)
    {
        std::optional<Answer> answer;
        request.startWithCompletionHandler([&](FBRequestConnection&, const Value& result, const FBError* error) {
            answer = Answer {result, error ? std::optional(*error) : std::nullopt};
        });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 30000));
        // After a timeout the answer is a default one: an empty Value and no error.
        return answer.value_or(Answer {});
    }

    TemporaryFolder photos;
    TemporaryFolder home;
    std::unique_ptr<GraphServerProcess> server;
    int browserAnswer = 0;
    std::vector<FBSessionState> openedStates;
};

TEST_F(SocialServerTest, LoginListingsAndPostsWorkAgainstTheServer)
{
    // Both permissions are asked for; publish_actions is what lets the feed and photo posts below
    // succeed.
    ASSERT_EQ(logIn({"user_photos", "publish_actions"}), FBSessionStateOpen);
    EXPECT_EQ(browserAnswer, 200) << "the loopback page answered the browser";
    const auto session = FBSession::activeSession();
    EXPECT_TRUE(session->hasPermission("user_photos"));

    const Answer me = run(FBRequest::requestForMe());
    EXPECT_EQ(FBGraphUser::from(me.result)->name, "Orbi Tester");

    const auto albums = FBGraphAlbum::albumsFrom(run(FBRequest::requestForGraphPath("me/albums")).result);
    ASSERT_TRUE(albums);
    ASSERT_EQ(albums->size(), 2u);
    EXPECT_EQ((*albums)[0].name, "Summer");
    EXPECT_EQ((*albums)[0].count, 7);

    // Pages of three, as the photo grid asks for them.
    std::vector<std::string> names;
    // Offsets 0, 3 and 6 give pages of 3, 3 and 1; the short page ends the loop, and with a
    // multiple of three photos an empty page would end it.
    for (int offset = 0;; offset += 3) {
        const auto page = FBGraphPhoto::photosFrom(
            run(FBRequest::requestForGraphPath((*albums)[0].id + "/photos?limit=3&offset=" + std::to_string(offset)))
                .result);
        ASSERT_TRUE(page);
        for (const FBGraphPhoto& photo : *page)
            names.push_back(photo.name);
        if (page->size() < 3)
            break;
    }
    EXPECT_EQ(names, (std::vector<std::string> {"photo0", "photo1", "photo2", "photo3", "photo4", "photo5", "photo6"}));

    // The cover is fetched straight from the server for the second album, with the session's token
    // in the URL.
    const GraphServerProcess::Answer cover
        = server->get(FBGraphAlbum::coverURL(server->base(), (*albums)[1].id, session->accessToken()));
    EXPECT_EQ(cover.body, patternBytes(10));

    EXPECT_FALSE(run(FBRequest(session, "me/feed", {{"message", Value("Sent with Orbisend")}}, "POST")).error);
    const Answer photo = run(FBRequest(session, "me/photos", {{"source", Value(patternBytes(300))}}, "POST"));
    EXPECT_FALSE(photo.error);
    EXPECT_FALSE(photo.result["post_id"].toString().empty());
    // The server's list of what was posted, searched for the message and for the 300 bytes of the
    // photo upload.
    const auto posts = server->get(server->base() + "_control/posts");
    const std::string text(posts.body.begin(), posts.body.end());
    EXPECT_NE(text.find("Sent with Orbisend"), std::string::npos);
    EXPECT_NE(text.find("\"bytes\": 300"), std::string::npos);
}

TEST_F(SocialServerTest, MissingPermissionsAndARevokedTokenComeBackAsErrors)
{
    // Only user_photos: the feed post comes back with error code 200, yet the session stays open.
    ASSERT_EQ(logIn({"user_photos"}), FBSessionStateOpen);
    const auto session = FBSession::activeSession();
    const Answer refused = run(FBRequest(session, "me/feed", {{"message", Value("hi")}}, "POST"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, 200);
    EXPECT_TRUE(session->isOpen());

    int closedNotices = 0;
    ScopedObserver observer(NotificationCenter::defaultCenter(),
        std::string(FBSessionDidBecomeClosedActiveSessionNotification), [&](const Notification&) { ++closedNotices; });
    // With the token revoked the next request fails with code 190. That closes the session and
    // posts the closed notice exactly once. It removes the token cache file, and logIn's open
    // handler hears ClosedLoginFailed as its second state.
    server->setFault("revoke");
    const Answer revoked = run(FBRequest::requestForGraphPath("me/albums"));
    ASSERT_TRUE(revoked.error);
    EXPECT_EQ(revoked.error->code, 190);
    EXPECT_FALSE(session->isOpen());
    EXPECT_EQ(closedNotices, 1);
    EXPECT_EQ(openedStates, (std::vector<FBSessionState> {FBSessionStateOpen, FBSessionStateClosedLoginFailed}));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "FBTokenCache.json"));
}

TEST_F(SocialServerTest, ADeclinedLoginFailsTheOpen)
{
    // A declined login makes the open report ClosedLoginFailed, and the active session is left
    // closed.
    server->setFault("deny-login");
    EXPECT_EQ(logIn({"user_photos"}), FBSessionStateClosedLoginFailed);
    EXPECT_FALSE(FBSession::activeSession()->isOpen());
}

} // namespace
} // namespace orbisend
