/*
 * Drives KPNotifications with a manual run loop, a fake reachability monitor and a fake URL
 * loader, so each test sets timing and network answers. A change to reachable, a foreground
 * notification or a reachability notification schedules one poll ten seconds later. The poll
 * fetches the notice text and accepts exactly seven semicolon-separated fields. It skips
 * identifiers already marked in the defaults and loads the picture; only then does it present a
 * NoticeAlert and mark the identifier. The tests cover the waiting flag against duplicate polls,
 * retries after bad texts or failed pictures, and the scheme check on button addresses.
 */
#include <gtest/gtest.h>

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "info/KPNotifications.h"
#include "info/NoticePresenter.h"
#include "platform/net/Reachability.h"
#include "settings/SettingsKeys.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/device/FakeURLOpener.h"
#include "testing/platform/net/FakeReachability.h"
#include "testing/platform/net/FakeURLLoader.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

// Records every alert instead of showing it, so tests can inspect the fields and call the button
// actions directly.
struct RecordingPresenter final : NoticePresenter {
    void presentNotice(NoticeAlert alert) override { alerts.push_back(std::move(alert)); }
    std::vector<NoticeAlert> alerts;
};

const std::string host = "notices.test";
const std::string server = "http://notices.test";
const std::string noticeURL = server + "/418226350img.txt";
const std::string pictureURL = "http://notices.test/picture.png";
// Seven fields in order: body, picture address, first button title and address, second button
// title and address, and the identifier used as the defaults key. An address of none gives a
// button that only closes.
const std::string validNotice = "New albums;" + pictureURL + ";Open;https://example.org/news;Later;none;notice-1";

class KPNotificationsTest : public testing::Test {
protected:
    void SetUp() override { start(); }

    // Rebuilds the poller; an empty content server yields no reachability monitor and no polling.
    // The shared presenter outlives each poller, so a test can reset the poller and still see what
    // was presented.
    void start(std::string contentServer = server)
    {
        poller = std::make_unique<KPNotifications>(
            KPNotifications::Services {loader, opener, &defaults, NotificationCenter::defaultCenter(), loop},
            std::move(contentServer), presenter);
    }

    // Sets the fake monitor's flags for the content server's host and delivers the change. Without
    // the Reachable flag no poll is scheduled.
    void becomeReachable(std::uint32_t flags = ReachabilityFlag::Reachable)
    {
        network.setFlags(host, flags);
        loop.runUntilIdle();
    }

    // Lets the scheduled poll fire and everything it started finish.
    void poll()
    {
        // Ten seconds is the poll delay, so advancing exactly that far fires the scheduled fetch.
        // runUntilIdle then completes the fake answers, including the picture request the notice
        // starts.
        loop.advance(10.0);
        loop.runUntilIdle();
    }

    ManualRunLoop loop;
    ScopedMainRunLoop installed {loop};
    TemporaryFolder folder;
    NotificationCenter settingsCenter;
    UserDefaults defaults {folder.path() / "defaults.plist", settingsCenter};
    FakeReachability network;
    FakeURLLoader loader {loop};
    FakeURLOpener opener;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::unique_ptr<KPNotifications> poller;
};

TEST_F(KPNotificationsTest, BecomingReachableFetchesTheNoticeFileTenSecondsLater)
{
    ASSERT_NE(poller->hostReach(), nullptr);
    EXPECT_EQ(poller->hostReach()->hostName(), host);
    EXPECT_FALSE(poller->methodWaiting());

    becomeReachable();
    EXPECT_TRUE(poller->methodWaiting());
    // 9.9 s leaves the fetch unsent and the next 0.1 s reaches the ten-second mark, showing the
    // delay is measured from the reachability change.
    loop.advance(9.9);
    EXPECT_EQ(loader.requestCount(noticeURL), 0u);
    loop.advance(0.1);
    ASSERT_EQ(loader.requestCount(noticeURL), 1u);

    // The notice fetch bypasses the local cache and gives up after ten seconds.
    const URLRequest request = loader.requests().front();
    EXPECT_EQ(request.cachePolicy, URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    EXPECT_DOUBLE_EQ(request.timeoutInterval, 10.0);
    EXPECT_TRUE(poller->methodWaiting()) << "still waiting while the request runs";
}

TEST_F(KPNotificationsTest, ANewNoticeIsShownOnceWithItsPictureAndButtons)
{
    loader.setAnswer(noticeURL, FakeURLLoader::Answer::ok(validNotice));
    loader.setAnswer(pictureURL, FakeURLLoader::Answer::ok("PNGBYTES"));
    becomeReachable();
    poll();

    ASSERT_EQ(presenter->alerts.size(), 1u);
    const NoticeAlert& alert = presenter->alerts.front();
    EXPECT_EQ(alert.body, "New albums");
    EXPECT_EQ(alert.picture, Data({'P', 'N', 'G', 'B', 'Y', 'T', 'E', 'S'}));
    ASSERT_EQ(alert.buttons.size(), 2u);
    EXPECT_EQ(alert.buttons[0].title, "Open");
    EXPECT_EQ(alert.buttons[0].kind, 1);
    EXPECT_EQ(alert.buttons[1].title, "Later");
    EXPECT_EQ(alert.buttons[1].kind, 2);
    EXPECT_TRUE(defaults.boolForKey("notice-1"));

    // The picture request is the last one made; it also bypasses the cache but has a five-second
    // timeout.
    const auto picture = loader.requests().back();
    EXPECT_EQ(picture.url, pictureURL);
    EXPECT_EQ(picture.cachePolicy, URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    EXPECT_DOUBLE_EQ(picture.timeoutInterval, 5.0);

    // The first button opens its address; "none" only closes the alert.
    alert.buttons[0].action();
    alert.buttons[1].action();
    EXPECT_EQ(opener.opened, std::vector<std::string> {"https://example.org/news"});

    // No new poll after a notice; a reachability change or the foreground starts the next one,
    // which finds the notice already shown.
    loop.advance(60.0);
    EXPECT_EQ(loader.requestCount(noticeURL), 1u);
    EXPECT_FALSE(poller->methodWaiting());
    NotificationCenter::defaultCenter().post("UIApplicationWillEnterForegroundNotification");
    poll();
    // The foreground-triggered poll fetches the notice again, but the identifier is already
    // marked, so neither the picture nor a second alert follows.
    EXPECT_EQ(loader.requestCount(noticeURL), 2u);
    EXPECT_EQ(loader.requestCount(pictureURL), 1u);
    EXPECT_EQ(presenter->alerts.size(), 1u);
}

TEST_F(KPNotificationsTest, TextsThatAreNotANoticeShowNothingAndAreFetchedAgainTenSecondsLater)
{
    struct Case {
        const char* name;
        FakeURLLoader::Answer answer;
    };
    // Six fields followed by bytes that are never valid UTF-8; the seventh field makes the count
    // right, so only the encoding check rejects it.
    const std::string invalidUTF8 = "a;b;c;d;e;f;\xff\xfe";
    // Each row must produce no alert and no picture request. The 404 row with a valid body and the
    // row with one extra trailing separator show that the status and the exact field count are
    // both checked.
    const Case cases[] = {
        {"empty", FakeURLLoader::Answer::ok("")},
        {"one character", FakeURLLoader::Answer::ok(";")},
        {"a single word", FakeURLLoader::Answer::ok("hello")},
        {"six fields", FakeURLLoader::Answer::ok("a;b;c;d;e;f")},
        {"trailing separator makes eight", FakeURLLoader::Answer::ok(validNotice + ";")},
        {"nine fields", FakeURLLoader::Answer::ok(validNotice + ";x;y")},
        {"not UTF-8", FakeURLLoader::Answer::ok(invalidUTF8)},
        {"an error page", FakeURLLoader::Answer::ok(validNotice, 404)},
        {"a network failure", FakeURLLoader::Answer::fail("The network connection was lost.")},
    };
    becomeReachable();
    // Each failed poll schedules another, so every poll() in the loop adds exactly one notice
    // request.
    std::size_t expectedRequests = 0;
    for (const Case& row : cases) {
        loader.setAnswer(noticeURL, row.answer);
        poll();
        ++expectedRequests;
        EXPECT_EQ(loader.requestCount(noticeURL), expectedRequests) << row.name;
        EXPECT_TRUE(presenter->alerts.empty()) << row.name;
        EXPECT_EQ(loader.requestCount(pictureURL), 0u) << row.name;
        EXPECT_TRUE(poller->methodWaiting()) << row.name << ": the next poll is scheduled";
    }
}

TEST_F(KPNotificationsTest, ANoticeShownBeforeShowsNothingAndPollingGoesOn)
{
    // Marking the identifier beforehand makes the notice count as already shown.
    defaults.setBool(true, "notice-1");
    loader.setAnswer(noticeURL, FakeURLLoader::Answer::ok(validNotice));
    becomeReachable();
    poll();
    EXPECT_EQ(loader.requestCount(pictureURL), 0u);
    EXPECT_TRUE(presenter->alerts.empty());
    // An already-shown notice leaves polling scheduled, unlike a newly shown one.
    poll();
    EXPECT_EQ(loader.requestCount(noticeURL), 2u);
}

TEST_F(KPNotificationsTest, TriggersWhileAPollWaitsDoNotScheduleASecondOne)
{
    becomeReachable();
    // At five seconds a second reachability change and a foreground notification arrive while the
    // first poll is still waiting.
    loop.advance(5.0);
    becomeReachable(ReachabilityFlag::Reachable | ReachabilityFlag::IsDirect);
    NotificationCenter::defaultCenter().post("UIApplicationWillEnterForegroundNotification");
    // The poll keeps its time: 10 s after the first trigger, not after the last.
    loop.advance(5.0);
    EXPECT_EQ(loader.requestCount(noticeURL), 1u);

    // Also while the request itself is running.
    auto pending = loader.takePendingConnections();
    ASSERT_EQ(pending.size(), 1u);
    becomeReachable(ReachabilityFlag::Reachable);
    loop.advance(30.0);
    EXPECT_EQ(loader.requestCount(noticeURL), 1u);

    // Once it ends, polling resumes on its own.
    pending.front()->respond(200);
    pending.front()->send("nothing here");
    pending.front()->finish();
    poll();
    EXPECT_EQ(loader.requestCount(noticeURL), 2u);
}

TEST_F(KPNotificationsTest, ReachabilityStartsPollingOnlyWhenReachable)
{
    becomeReachable(0);
    EXPECT_FALSE(poller->methodWaiting());
    loop.advance(60.0);
    EXPECT_TRUE(loader.requests().empty());

    // Another monitor's notification counts too, by the status it carries.
    NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification, Value(2), this);
    EXPECT_TRUE(poller->methodWaiting());
}

TEST_F(KPNotificationsTest, AFailingPictureLogsTheErrorAndIsTriedAgainAtTheNextPoll)
{
    loader.setAnswer(noticeURL, FakeURLLoader::Answer::ok(validNotice));
    loader.setAnswer(pictureURL, FakeURLLoader::Answer::fail("The request timed out.", URLError::Code::TimedOut));
    becomeReachable();
    {
        LogCapture log;
        poll();
        EXPECT_TRUE(log.contains("error The request timed out.")) << log.text();
    }
    // Without a picture nothing is presented and the identifier stays unmarked, so the next poll
    // loads both the notice and the picture again.
    EXPECT_TRUE(presenter->alerts.empty());
    EXPECT_FALSE(defaults.boolForKey("notice-1"));

    loader.setAnswer(pictureURL, FakeURLLoader::Answer::ok("PNG"));
    poll();
    EXPECT_EQ(loader.requestCount(pictureURL), 2u);
    EXPECT_EQ(presenter->alerts.size(), 1u);
    EXPECT_TRUE(defaults.boolForKey("notice-1"));
}

TEST_F(KPNotificationsTest, APictureAnsweredWithAnErrorStatusCountsAsFailed)
{
    loader.setAnswer(noticeURL, FakeURLLoader::Answer::ok(validNotice));
    // A 404 answer to the picture is logged with its status and treated like a network failure: no
    // alert, and the next poll is scheduled.
    loader.setAnswer(pictureURL, FakeURLLoader::Answer::ok("Not Found", 404));
    becomeReachable();
    LogCapture log;
    poll();
    EXPECT_TRUE(log.contains("error HTTP status 404")) << log.text();
    EXPECT_TRUE(presenter->alerts.empty());
    EXPECT_TRUE(poller->methodWaiting());
}

TEST_F(KPNotificationsTest, ANoticeArrivingAgainWhileItsPictureLoadsIsShownOnce)
{
    loader.setAnswer(noticeURL, FakeURLLoader::Answer::ok(validNotice));
    becomeReachable();
    poll();
    // The picture request is held so the notice is still loading when the next poll brings the
    // same text.
    auto pictures = loader.takePendingRequests();
    ASSERT_EQ(pictures.size(), 1u);

    NotificationCenter::defaultCenter().post("UIApplicationWillEnterForegroundNotification");
    poll();
    // The second poll starts no second picture request for an identifier whose picture is already
    // loading.
    EXPECT_TRUE(loader.takePendingRequests().empty());

    loader.complete(std::move(pictures.front()), FakeURLLoader::Answer::ok("PNG"));
    loop.runUntilIdle();
    EXPECT_EQ(presenter->alerts.size(), 1u);
}

TEST_F(KPNotificationsTest, NoticesCannotNameTheAppsOwnSettings)
{
    // The identifier field is the text AutoremoveKey. The notice is refused, nothing is presented,
    // the setting stays false and polling goes on.
    defaults.setBool(false, AutoremoveKey);
    loader.setAnswer(noticeURL, FakeURLLoader::Answer::ok("Hi;" + pictureURL + ";a;none;b;none;AutoremoveKey"));
    loader.setAnswer(pictureURL, FakeURLLoader::Answer::ok("PNG"));
    becomeReachable();
    poll();
    EXPECT_TRUE(presenter->alerts.empty());
    EXPECT_FALSE(defaults.boolForKey(AutoremoveKey));
    EXPECT_TRUE(poller->methodWaiting());
}

TEST_F(KPNotificationsTest, ButtonsOpenOnlyWebAddresses)
{
    struct Case {
        const char* address;
        bool opens;
    };
    // Only http and https addresses with a host open, and the scheme may be in any case. Other
    // schemes, a missing host, spaces, line breaks and bare words are refused. Every refusal
    // except none is logged with the word refused.
    const Case cases[] = {
        {"http://example.org/", true},
        {"https://example.org/page?x=1", true},
        {"HTTPS://Example.org", true},
        {"appstream://org.example.Orbisend", false},
        {"none", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"orbisend-custom://do-something", false},
        {"http:/missing-slash", false},
        {"http://", false},
        {"https:///no-host", false},
        {"http://exa mple.org", false},
        {"http://example.org/\nsecond-line", false},
        {"-help", false},
        {"", false},
        {"example.org", false},
        {"appstream:", false},
    };
    for (const Case& row : cases) {
        opener.opened.clear();
        // Clearing the identifier lets the same notice count as new for every row.
        defaults.removeObjectForKey("notice-1");
        presenter->alerts.clear();
        const std::string notice = "Body;" + pictureURL + ";Go;" + row.address + ";Other;none;notice-1";
        loader.setAnswer(noticeURL, FakeURLLoader::Answer::ok(notice));
        loader.setAnswer(pictureURL, FakeURLLoader::Answer::ok("PNG"));
        // Each row's poll is started by a foreground notification, since a shown notice schedules
        // no further poll.
        NotificationCenter::defaultCenter().post("UIApplicationWillEnterForegroundNotification");
        poll();
        ASSERT_EQ(presenter->alerts.size(), 1u) << row.address;
        LogCapture log;
        presenter->alerts.front().buttons[0].action();
        EXPECT_EQ(opener.opened.size(), row.opens ? 1u : 0u) << row.address;
        if (!row.opens && std::string_view(row.address) != "none") {
            EXPECT_TRUE(log.contains("refused")) << row.address;
        }
    }
}

TEST_F(KPNotificationsTest, AnAddressThePlatformCannotOpenIsLeftAlone)
{
    // The address passes the scheme check, but the opener reports it cannot open it, so nothing is
    // opened.
    opener.canOpen = false;
    loader.setAnswer(noticeURL, FakeURLLoader::Answer::ok(validNotice));
    loader.setAnswer(pictureURL, FakeURLLoader::Answer::ok("PNG"));
    becomeReachable();
    poll();
    ASSERT_EQ(presenter->alerts.size(), 1u);
    presenter->alerts.front().buttons[0].action();
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(KPNotificationsTest, AnOversizedNoticeFileIsDroppedAndFetchedAgain)
{
    becomeReachable();
    loop.advance(10.0);
    auto pending = loader.takePendingConnections();
    ASSERT_EQ(pending.size(), 1u);
    pending.front()->respond(200);
    // Three 32 KiB blocks total 98,304 bytes, and the connection is cancelled before finishing, so
    // the size limit lies at or below that. The dropped text counts as a failure that schedules
    // the next poll.
    const std::string block(32 * 1024, 'x');
    for (int count = 0; count < 3; ++count)
        pending.front()->send(block);
    EXPECT_TRUE(pending.front()->isCancelled());
    poll();
    EXPECT_EQ(loader.requestCount(noticeURL), 2u);
}

TEST_F(KPNotificationsTest, WithoutAContentServerNothingIsEverFetched)
{
    // An empty content server gives no monitor, and neither a foreground notification nor a
    // reachability notification leads to a request.
    start("");
    EXPECT_EQ(poller->hostReach(), nullptr);
    NotificationCenter::defaultCenter().post("UIApplicationWillEnterForegroundNotification");
    NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification, Value(1), this);
    loop.advance(60.0);
    EXPECT_TRUE(loader.requests().empty());
    EXPECT_FALSE(poller->methodWaiting());
}

TEST_F(KPNotificationsTest, APictureArrivingAfterThePollerIsGoneIsIgnored)
{
    loader.setAnswer(noticeURL, FakeURLLoader::Answer::ok(validNotice));
    becomeReachable();
    poll();
    auto pictures = loader.takePendingRequests();
    ASSERT_EQ(pictures.size(), 1u);
    // Destroys the poller while its picture is pending; the late answer must neither present nor
    // mark the notice.
    poller.reset();
    loader.complete(std::move(pictures.front()), FakeURLLoader::Answer::ok("PNG"));
    loop.runUntilIdle();
    EXPECT_TRUE(presenter->alerts.empty());
    EXPECT_FALSE(defaults.boolForKey("notice-1"));
}

TEST(NoticeFields, SplitIntoExactlySevenOrNothing)
{
    // Empty fields are kept as empty strings. Six fields, or seven plus a trailing separator, give
    // no result. Six separators alone make seven empty fields.
    const auto fields = KPNotifications::fieldsFromString("a;;c;d;e;f;id");
    ASSERT_TRUE(fields);
    EXPECT_EQ((*fields)[1], "");
    EXPECT_EQ((*fields)[6], "id");
    EXPECT_FALSE(KPNotifications::fieldsFromString("a;b;c;d;e;f"));
    EXPECT_FALSE(KPNotifications::fieldsFromString("a;b;c;d;e;f;g;"));
    EXPECT_TRUE(KPNotifications::fieldsFromString(";;;;;;"));
}

} // namespace
} // namespace orbisend
