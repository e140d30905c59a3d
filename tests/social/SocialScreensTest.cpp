/*
 * Tests the picker's social screens (album list, photo grid and compose sheet) on the picker
 * fixture's virtual clock. The fixture writes a cached login token so the session opens without a
 * login page, installs a download manager over the POSIX cache file system in the library folder,
 * and opens the picker. answerGraph fails the source list's own background requests and answers
 * the one graph request left; serveDownloads serves running downloads, holding back the addresses
 * a test names. settleGrid drains the loop and waits for the grid's background work until nothing
 * is pending, and the destructor removes the screens before it clears the manager and the session.
 */
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "social/CacheFileSystem.h"
#include "social/FBRequest.h"
#include "social/FBSession.h"
#include "social/FBURLEncoding.h"
#include "social/KPDownloadManager.h"
#include "social/screens/DEFacebookComposeViewController.h"
#include "social/screens/KPAlbum.h"
#include "social/screens/KPAlbumsController.h"
#include "social/screens/KPPhotosController.h"
#include "testing/platform/net/FakeLoopbackRedirectListener.h"
#include "testing/platform/net/FakeURLLoader.h"
#include "tests/picker/PickerFixture.h"
#include "tests/social/DownloadTestSupport.h"
#include "uikit/MBProgressHUD.h"

namespace orbisend {
namespace {

// Every graph, login and token address in these tests starts with this base.
const std::string graph = "http://graph.test/";

// An 8 by 6 RGBA image filled with the single value 40 + seed * 20 (seed 1 gives 60), so each seed
// encodes to different PNG bytes.
Data pictureBytes(int seed)
{
    Image picture {8, 6, std::vector<std::uint8_t>(8 * 6 * 4, static_cast<std::uint8_t>(40 + seed * 20))};
    return encodePNG(picture);
}

// photoPage uses these as each photo's small picture and full-size source.
std::string smallURL(int number) { return "http://media.test/s" + std::to_string(number); }
std::string largeURL(int number) { return "http://media.test/l" + std::to_string(number); }

// The social screens over the picker on the virtual clock: the graph answers and the downloads
// come from the test, through the fake loader; the session opens from a cached login.
class SocialScreensTest : public PickerFixture {
protected:
    SocialScreensTest()
    {
        // The token cache lives in the library folder, which is created here because the cache
        // write below needs it.
        const std::filesystem::path tokenFile = Paths::library() / "FBTokenCache.json";
        std::filesystem::create_directories(Paths::library());
        // The session services use the fake loader and a fake loopback listener, and the clock
        // function always returns the same value.
        services = std::make_shared<const FBSessionServices>(
            FBSessionServices {m_loop, loader, NotificationCenter::defaultCenter(),
                FBConfiguration {graph, graph + "dialog/oauth", graph + "token", "app-1"}, tokenFile,
                [] { return std::make_unique<FakeLoopbackRedirectListener>(); }, [](const std::string&) {},
                [] { return 1'000'000.0; }, 300.0});
        // Default services are installed before logInWith, which opens the session with them.
        FBSession::setDefaultServices(services);
        logInWith("token-1");
        // The default manager is installed before the picker opens, and the screens download
        // through it.
        manager = std::make_shared<KPDownloadManager>(KPDownloadManager::Services {m_loop, loader,
            NotificationCenter::defaultCenter(), CacheFileSystem::posix(), Paths::library() / "CacheDownloader", ""});
        KPDownloadManager::setDefaultManager(manager);
        open();
    }

    ~SocialScreensTest() override
    {
        // The screens go first, and ten virtual seconds let pending timers end, before the manager
        // and the session are cleared.
        m_window->setRootViewController(nullptr);
        m_picker.reset();
        m_loop.advance(10);
        settleGrid();
        // The default is cleared before the fixture's own reference is dropped.
        KPDownloadManager::setDefaultManager(nullptr);
        manager.reset();
        FBSession::setActiveSession(nullptr);
        FBSession::setDefaultServices(nullptr);
    }

    // A cached login with this token; the session reopens from it without a login page.
    void logInWith(const std::string& token)
    {
        // Clearing the active session makes the open below read the freshly written cache.
        FBSession::setActiveSession(nullptr);
        // The cached token has expiry 0 and the photo and publish permissions.
        const Status cached = FBTokenCache(services->tokenFile, "app-1", graph)
                                  .cacheTokenInformation({token, 0, {"user_photos", "publish_actions"}});
        ASSERT_TRUE(cached) << cached.error();
        // false forbids the login page, so the open succeeds only from the cached token.
        ASSERT_TRUE(FBSession::openActiveSessionWithAllowLoginUI(false));
    }

    // The one graph request waiting, answered with body; its address is returned. The source
    // list's own requests (the user and the album count) fail.
    std::string answerGraph(const Value& body)
    {
        // Requests for the user ("me?") and for the album count are failed, leaving the request
        // the test is about.
        auto pending = loader.takePendingRequests();
        std::erase_if(pending, [this](FakeURLLoader::PendingRequest& request) {
            const std::string& url = request.request.url;
            if (!url.starts_with(graph + "me?") && !url.starts_with(graph + "me/albums?access_token=token-1&x"))
                return false;
            loader.complete(std::move(request), FakeURLLoader::Answer::fail("not now"));
            return true;
        });
        m_loop.runUntilIdle();
        // Exactly one request is expected to remain; with none, an empty address is returned.
        EXPECT_EQ(pending.size(), 1u);
        if (pending.empty())
            return {};
        const std::string url = pending[0].request.url;
        // The body goes back as JSON, and settling lets the screen handle it before the test
        // checks it.
        loader.complete(std::move(pending[0]), FakeURLLoader::Answer::ok(Json::serialize(body)));
        settleGrid();
        return url;
    }

    // Photos are numbered from first, so photoPage(25, 25) gives p25 to p49, each with its small
    // and large address.
    static Value photoPage(int first, int count)
    {
        Value::Array data;
        for (int number = first; number < first + count; ++number)
            data.emplace_back(Value::Dictionary {{"id", Value("p" + std::to_string(number))},
                {"name", Value("p" + std::to_string(number))}, {"picture", Value(smallURL(number))},
                {"source", Value(largeURL(number))}});
        return Value(Value::Dictionary {{"data", Value(std::move(data))}});
    }

    // Serves every running download whose address is not held back, until none is left.
    void serveDownloads(const std::set<std::string>& held = {})
    {
        // Serving can start new downloads, such as a full-size file after its small one, so rounds
        // repeat, up to 50, until one serves nothing.
        for (int round = 0; round < 50; ++round) {
            bool served = false;
            for (const auto& pending : loader.takePendingConnections()) {
                const std::string& url = pending->request().url;
                if (held.contains(url)) {
                    kept.push_back(pending);
                    continue;
                }
                // The last digit of the address is the seed, and full-size files add 5, so
                // largeURL(1) gets pictureBytes(6) and smallURL(1) gets pictureBytes(1).
                const int seed = url.back() - '0';
                serveRange(*pending, url.find("/l") != std::string::npos ? pictureBytes(seed + 5) : pictureBytes(seed),
                    "\"v1\"");
                served = true;
            }
            settleGrid();
            if (!served)
                return;
        }
    }

    void settleGrid()
    {
        // Background work can post back to the loop, so the loop is drained on both sides of
        // waitForWork, for up to 20 rounds.
        for (int round = 0; round < 20; ++round) {
            m_loop.runUntilIdle();
            if (KPPhotosController* shown = photoGrid())
                shown->waitForWork();
            m_loop.runUntilIdle();
            if (m_loop.pendingTaskCount() == 0)
                return;
        }
    }

    // Gives the first photo grid on the picker's stack, or null when there is no picker or grid.
    KPPhotosController* photoGrid() const
    {
        if (!m_picker)
            return nullptr;
        for (const auto& screen : m_picker->viewControllers())
            if (auto* found = dynamic_cast<KPPhotosController*>(screen.get()))
                return found;
        return nullptr;
    }

    // The grid for an album of count photos, pushed over the source list.
    KPPhotosController& openGrid(std::int64_t count)
    {
        // The album's count sets how many photos the grid pages through.
        KPAlbum album("Summer", graph + "a1/picture", NotificationCenter::defaultCenter());
        album.setCount(count);
        album.setUserInfo(FBGraphAlbum {"a1", "Summer", count, ""});
        m_picker->pushViewController(std::make_shared<KPPhotosController>(album, *m_list), false);
        settleGrid();
        (void)loader.takePendingConnections(); // the cover of the album made here
        return *photoGrid();
    }

    FakeURLLoader loader {m_loop};
    std::shared_ptr<const FBSessionServices> services;
    std::shared_ptr<KPDownloadManager> manager;
    std::vector<std::shared_ptr<FakeURLLoader::PendingConnection>> kept;
};

TEST_F(SocialScreensTest, PagesOf25UntilTheAlbumsCountThenThePullGoes)
{
    struct Case {
        std::int64_t count;
        // Each page is the limit and offset the grid is expected to ask for.
        std::vector<std::pair<int, int>> pages; // limit, offset
    };
    // For example, 60 photos take pages of 25, 25 and 10, and an empty album still makes one
    // request with limit 0.
    const std::vector<Case> cases {
        {60, {{25, 0}, {25, 25}, {10, 50}}},
        {0, {{0, 0}}},
        {25, {{25, 0}}},
        {26, {{25, 0}, {1, 25}}},
    };
    for (const Case& row : cases) {
        KPPhotosController& grid = openGrid(row.count);
        int loaded = 0;
        for (std::size_t page = 0; page < row.pages.size(); ++page) {
            const auto [limit, offset] = row.pages[page];
            // The answered address is parsed so that the checks below can read its query.
            const std::string url = answerGraph(photoPage(offset, limit));
            const auto query = FBQueryParameters(url);
            EXPECT_TRUE(url.starts_with(graph + "a1/photos?")) << url;
            EXPECT_EQ(query.at("limit"), std::to_string(limit)) << row.count << " page " << page;
            EXPECT_EQ(query.at("offset"), std::to_string(offset)) << row.count << " page " << page;
            EXPECT_EQ(query.at("access_token"), "token-1");
            loaded += limit;
            EXPECT_EQ(grid.photos().size(), static_cast<std::size_t>(loaded));
            const bool last = page + 1 == row.pages.size();
            // The bottom pull stays visible while photos remain, and triggering it asks for the
            // next page.
            EXPECT_EQ(grid.pullToRefreshManager()->isVisible(), !last) << row.count << " page " << page;
            EXPECT_EQ(grid.title(), "Summer");
            if (!last)
                grid.bottomPullToRefreshTriggered(*grid.pullToRefreshManager());
        }
        EXPECT_TRUE(loader.takePendingRequests().empty()) << row.count;
        // Going back to the root means the next row opens a fresh grid.
        m_picker->popToRootViewController(false);
        settleGrid();
        (void)loader.takePendingConnections();
    }
}

TEST_F(SocialScreensTest, SendWaitsForFullSizeFilesCanBeCancelledAndGoesOnByItself)
{
    // One slot, so the full-size download the send waits for has to queue behind the others.
    manager->setSimultantDownloads(1);
    KPPhotosController& grid = openGrid(2);
    answerGraph(photoPage(0, 2));
    // The second photo's full-size file is held back, so only the first photo has both files.
    serveDownloads({largeURL(1)});
    ASSERT_EQ(grid.photos().size(), 2u);
    EXPECT_TRUE(grid.photos()[0]->hasBothFiles());
    EXPECT_FALSE(grid.photos()[1]->hasBothFiles());

    grid.selectAll();
    // With a full-size file missing, Send waits behind a loading alert and hands nothing on yet.
    grid.doneAction();
    EXPECT_TRUE(grid.waiting());
    ASSERT_NE(grid.loadingAlert(), nullptr);
    EXPECT_EQ(grid.loadingAlert()->labelText(), "Downloading photos...");
    // The missing file's download has its priority set to 0.499 while the send waits.
    EXPECT_FLOAT_EQ(manager->downloadObjectWithURL(largeURL(1))->priority(), 0.499f);
    EXPECT_TRUE(picked.social.empty());

    // Cancelling ends the wait and removes the alert.
    grid.cancelLoading();
    EXPECT_FALSE(grid.waiting());
    EXPECT_EQ(grid.loadingAlert(), nullptr);

    grid.doneAction();
    EXPECT_TRUE(grid.waiting());
    // The held request breaks off; a retry gets the file.
    ASSERT_EQ(kept.size(), 1u);
    kept[0]->fail("the connection was lost", URLError::Code::TimedOut);
    kept.clear();
    // Each virtual second the downloads are served, for at most 60 seconds, until the send goes
    // on.
    for (int second = 0; second < 60 && grid.waiting(); ++second) {
        m_loop.advance(1);
        serveDownloads();
    }
    EXPECT_FALSE(grid.waiting());
    ASSERT_EQ(picked.social.size(), 1u);
    // The full-size files are seeds 0 + 5 and 1 + 5, and the thumbnail is 75 wide.
    const auto& records = std::get<std::vector<SocialPhotoRecord>>(picked.social[0]);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(fileBytes(records[0].KPPhotoPathReference), pictureBytes(5));
    EXPECT_EQ(fileBytes(records[1].KPPhotoPathReference), pictureBytes(6));
    EXPECT_EQ(records[1].KPPhotoThumb.width, 75);

    // With nothing selected "Send" hands on an empty list.
    grid.deselectAll();
    grid.doneAction();
    ASSERT_EQ(picked.social.size(), 2u);
    EXPECT_TRUE(std::get<std::vector<SocialPhotoRecord>>(picked.social[1]).empty());
}

TEST_F(SocialScreensTest, ANewTokenFetchesTheCoversAgainIntoTheSameFiles)
{
    // The album list is pushed over the source list and then gets the one-album answer.
    auto albums = std::make_shared<KPAlbumsController>(*m_list);
    m_picker->pushViewController(albums, false);
    settleGrid();
    const Value list(Value::Dictionary {{"data",
        Value(Value::Array {Value(Value::Dictionary {
            {"id", Value("a1")}, {"name", Value("Summer")}, {"count", Value(std::int64_t {3})}})})}});
    answerGraph(list);
    ASSERT_EQ(albums->albums().size(), 1u);
    auto covers = loader.takePendingConnections();
    ASSERT_EQ(covers.size(), 1u);
    // The cover's address holds the token, so a new token makes a new address.
    EXPECT_EQ(covers[0]->request().url, graph + "a1/picture?type=thumbnail&access_token=token-1");
    serveRange(*covers[0], pictureBytes(1), "\"c1\"");
    settleGrid();
    EXPECT_FALSE(albums->albums()[0]->image().isNull());
    // The cover file is named after the album inside the cache folder.
    const std::string file = (Paths::library() / "CacheDownloader" / "Summer").string();
    EXPECT_EQ(fileBytes(file), pictureBytes(1));

    // The same token finds the cover in the cache; a new one is a new address.
    albums->reloadAlbums();
    answerGraph(list);
    EXPECT_TRUE(loader.takePendingConnections().empty());
    // A new token reopens the session, and the reload asks for a cover with that token in its
    // address.
    logInWith("token-2");
    albums->reloadAlbums();
    answerGraph(list);
    covers = loader.takePendingConnections();
    ASSERT_EQ(covers.size(), 1u);
    EXPECT_EQ(covers[0]->request().url, graph + "a1/picture?type=thumbnail&access_token=token-2");
    serveRange(*covers[0], pictureBytes(2), "\"c2\"");
    settleGrid();
    // The new address's entry points to the same file, which now holds the new bytes.
    EXPECT_EQ(manager->existFileFromURL(covers[0]->request().url)->FilePath, file);
    EXPECT_EQ(fileBytes(file), pictureBytes(2));
}

// The compose sheet posts the picture with the text and the link to the user's photos and says
// 1; a failed post stays on the sheet with its reason; cancelling says 0. Without a picture the
// text and the link go to the feed.
TEST_F(SocialScreensTest, TheComposeSheetPostsAndSaysHowItEnded)
{
    std::vector<DEFacebookComposeViewControllerResult> results;
    // Presents a sheet with text, an optional picture and a link; once presented, it refuses new
    // text.
    auto present = [&](bool withPicture) {
        auto sheet = std::make_shared<DEFacebookComposeViewController>();
        EXPECT_TRUE(sheet->setInitialText("Look"));
        if (withPicture) {
            EXPECT_TRUE(sheet->addImage(Image {4, 4, std::vector<std::uint8_t>(64, 200)}));
        }
        EXPECT_TRUE(sheet->addURL("https://store.test/app"));
        sheet->setCompletionHandler([&](DEFacebookComposeViewControllerResult result) { results.push_back(result); });
        m_list->presentViewController(sheet, false);
        settle();
        EXPECT_FALSE(sheet->setInitialText("too late"));
        return sheet;
    };
    // Only POST requests are kept; the other requests made while the sheet shows are dropped from
    // the list.
    auto answerPost = [&](FakeURLLoader::Answer answer) {
        auto pending = loader.takePendingRequests();
        std::erase_if(pending, [](const auto& request) { return request.request.httpMethod != "POST"; });
        EXPECT_EQ(pending.size(), 1u);
        if (pending.empty())
            return URLRequest {};
        URLRequest request = pending[0].request;
        loader.complete(std::move(pending[0]), std::move(answer));
        settle();
        return request;
    };

    auto sheet = present(true);
    sheet->send();
    // A 400 answer keeps the sheet open, reports no result and shows "Could not post" in the
    // status label.
    URLRequest request = answerPost(FakeURLLoader::Answer::ok("{\"error\":{\"message\":\"no\",\"code\":100}}", 400));
    EXPECT_EQ(request.url, graph + "me/photos");
    const std::string body(request.httpBody.begin(), request.httpBody.end());
    // The photo post is multipart, with a source part and the text and link joined by a newline.
    EXPECT_NE(body.find("name=\"source\""), std::string::npos);
    EXPECT_NE(body.find("Look\nhttps://store.test/app"), std::string::npos);
    EXPECT_TRUE(results.empty());
    EXPECT_NE(sheet->statusLabel()->text().find("Could not post"), std::string::npos);
    sheet->send();
    // Sending again after the failure succeeds, and Done is reported.
    answerPost(FakeURLLoader::Answer::ok("{\"id\":\"1\"}"));
    EXPECT_EQ(results, std::vector {DEFacebookComposeViewControllerResult::Done});
    m_list->dismissViewController(false);
    settle();

    sheet = present(false);
    sheet->send();
    request = answerPost(FakeURLLoader::Answer::ok("{\"id\":\"2\"}"));
    EXPECT_EQ(request.url, graph + "me/feed");
    // The feed post is form-encoded; a leading "?" lets FBQueryParameters read it as a query.
    const auto form = FBQueryParameters("?" + std::string(request.httpBody.begin(), request.httpBody.end()));
    EXPECT_EQ(form.at("message"), "Look");
    EXPECT_EQ(form.at("link"), "https://store.test/app");
    m_list->dismissViewController(false);
    settle();

    sheet = present(false);
    // Cancelling reports Cancelled as the third result.
    sheet->cancel();
    EXPECT_EQ(results.back(), DEFacebookComposeViewControllerResult::Cancelled);
    EXPECT_EQ(results.size(), 3u);
    m_list->dismissViewController(false);
    settle();
}

} // namespace
} // namespace orbisend
