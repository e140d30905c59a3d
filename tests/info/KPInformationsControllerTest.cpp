/*
 * Drives the information screen inside a navigation controller and checks what each row does:
 * which page the opener gets, which mail is composed, which alert appears and which screen is
 * pushed. The fixture seeds its own settings store with a store server, a content server, a
 * support address and store data already cached for this version. It then wires the screen to a
 * fake opener, a fake mail composer, a fake loader and a tell-a-friend helper over the same store.
 * select() calls the table delegate directly and settles. alertBody() and tapAlertButton() read
 * and press the front alert of the shared alert queue, which the destructor empties so alerts do
 * not carry into the next test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "foundation/UserDefaults.h"
#include "info/iTellAFriend.h"
#include "info/screens/KPInformationsController.h"
#include "info/screens/ReceivedListController.h"
#include "settings/SettingsKeys.h"
#include "settings/screens/KPSettingsController.h"
#include "testing/platform/device/FakeMailComposer.h"
#include "testing/platform/device/FakeURLOpener.h"
#include "testing/platform/net/FakeURLLoader.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/uikit/UIKitFixture.h"
#include "transfer/ReceivedHistory.h"
#include "uikit/MBAlertView.h"
#include "uikit/MBProgressHUD.h"
#include "uikit/NavigationController.h"

namespace orbisend {
namespace {

const std::string store = "http://store.test";
// Content-server base plus the help file path; the loader's answers in the help test are keyed on
// it.
const std::string helpURL = "http://content.test/418226350video.txt";

// The information screen in a navigation stack, over the twins of the desktop's opener and
// mail program, a fake loader and a settings store of its own.
class KPInformationsControllerTest : public ui::UIKitTest {
protected:
    KPInformationsControllerTest()
    {
        defaults.setObject(Value(store), AppStoreServerKey);
        defaults.setObject(Value(std::string("http://content.test")), ContentServerKey);
        defaults.setObject(Value(std::string("help@maker.test")), SupportEmailKey);
        // The store data is known for this version: no lookup.
        defaults.setObject(Value(std::string("418226350-1.0")), iTellAFriendAppKey);
        // The genre and seller names appear in the tell-a-friend mail body.
        defaults.setObject(Value(std::string("Photo, Video")), iTellAFriendAppGenreNameKey);
        defaults.setObject(Value(std::string("Tovrin")), iTellAFriendAppSellerNameKey);

        InformationServices services;
        services.defaults = &defaults;
        services.urls = &opener;
        services.mail = &mail;
        services.loader = &loader;
        services.tellAFriend = &tellAFriend;
        // The received list reads a history file in the temporary folder, which the test fills
        // through ReceivedHistory at the same path.
        services.receivedHistory = folder.path() / ReceivedHistory::fileName;
        // The settings row pushes whatever this factory builds; a grouped table lets the test
        // recognise it.
        services.makeSettingsScreen
            = [] { return std::make_shared<KPSettingsController>(ui::TableViewStyle::Grouped); };
        // Facebook posts are recorded instead of sent.
        services.shareOnFacebook
            = [this](ui::ViewController&, const FacebookSharePost& post) { posts.push_back(post); };
        screen = std::make_shared<KPInformationsController>(services);
        navigation = std::make_shared<ui::NavigationController>(screen);
        m_window.setRootViewController(navigation);
        // The screen is on show before any test selects a row.
        advance(1.0);
        settle();
    }

    // The alert queue is static, so it is emptied after each test.
    ~KPInformationsControllerTest() override { ui::MBAlertView::clearQueue(); }

    void select(int section, int row)
    {
        // Calls the delegate with the section and row, as a tap would.
        screen->didSelectRowAtIndexPath(*screen->tableView(), {section, row});
        settle();
    }

    std::string alertBody() const
    {
        const ui::MBAlertView* alert = ui::MBAlertView::currentAlert();
        // Empty when no alert is up, so a test can assert that none appeared.
        return alert != nullptr ? alert->bodyLabel()->text() : std::string();
    }

    void tapAlertButton(const std::string& title)
    {
        ui::MBAlertView* alert = ui::MBAlertView::currentAlert();
        ASSERT_NE(alert, nullptr);
        // Fails the test when the front alert has no button with this title.
        ASSERT_NE(alert->buttonWithText(title), nullptr) << title;
        ui::Window::tapView(*alert->buttonWithText(title));
        settle();
    }

    TemporaryFolder folder;
    NotificationCenter center;
    UserDefaults defaults {folder.path() / "defaults.plist", center};
    FakeURLOpener opener;
    FakeMailComposer mail;
    FakeURLLoader loader {m_loop};
    // Shares the fake loop, loader, store, opener and mail composer with the screen; its version
    // 1.0 matches the cached store data.
    iTellAFriend tellAFriend {
        iTellAFriend::Services {&m_loop, &loader, &defaults, &opener, &mail}, iTellAFriend::Bundle {"1.0", "7", "US"}};
    std::vector<FacebookSharePost> posts;
    std::shared_ptr<KPInformationsController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
};

TEST_F(KPInformationsControllerTest, TwoSectionsOfEntriesInTheirOrder)
{
    EXPECT_EQ(screen->title(), "Settings");
    // In the first section Help is row 1 and Received is row 2; the second section has one row per
    // share option, in this order.
    EXPECT_EQ(screen->chapters(), (std::vector<std::string> {"Settings", "Help", "Received"}));
    EXPECT_EQ(screen->shareOptions(),
        (std::vector<std::string> {"Tell a Friend", "Share on Facebook", "Share on Twitter", "Follow @tovrin",
            "Rate this App", "Gift This App", "More Apps", "Report a problem"}));
    ui::TableView& table = *screen->tableView();
    ASSERT_EQ(table.numberOfSections(), 2);
    EXPECT_EQ(table.numberOfRowsInSection(1), 8);
    // Row height 57 and header height 31 are the screen's fixed sizes.
    EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath({0, 0}).height, 57);
    EXPECT_DOUBLE_EQ(table.rectForHeaderInSection(1).height, 31);
}

// "Received" lists each transfer, newest first, with its items and where they went.
TEST_F(KPInformationsControllerTest, ReceivedListsWhatArrivedNewestFirst)
{
    ReceivedHistory history(folder.path() / ReceivedHistory::fileName);
    // The second transfer is newer and leaves three items out, so it comes first, with one row for
    // its item and one summary row.
    ASSERT_TRUE(
        history.add({1.0e9, "Alice", {{"photo", "IMG_2100_beach.jpg", "/home/bob/Pictures/IMG_2100_beach.jpg"}}, 0})
            .ok());
    ASSERT_TRUE(history.add({1.1e9, "Carol", {{"contact", "Jane Doe", "Address Book"}}, 3}).ok());
    // Row 2 of the first section pushes the received list.
    select(0, 2);
    auto* list = dynamic_cast<ReceivedListController*>(navigation->topViewController());
    ASSERT_NE(list, nullptr);
    ui::TableView& table = *list->tableView();
    ASSERT_EQ(table.numberOfSections(), 2);
    EXPECT_TRUE(list->titleForHeaderInSection(table, 0).ends_with(" from Carol"));
    EXPECT_EQ(table.numberOfRowsInSection(0), 2) << "the person and the three left out";
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0})->textLabel()->text(), "Jane Doe");
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 1})->textLabel()->text(), "and 3 more");
    EXPECT_TRUE(list->titleForHeaderInSection(table, 1).ends_with(" from Alice"));
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 0})->textLabel()->text(), "IMG_2100_beach.jpg");
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 0})->detailTextLabel()->text(), "/home/bob/Pictures/IMG_2100_beach.jpg");
}

// What each entry that leaves for the desktop opens.
TEST_F(KPInformationsControllerTest, EntriesOpenTheirPages)
{
    // Second-section rows that only open an address: row 2 tweets a percent-encoded store link, 3
    // follows the account, 4 opens the review page and 6 opens the maker's page on the store.
    const struct {
        const char* name;
        int row;
        std::string opened;
    } rows[] = {
        {"tweet", 2,
            "https://twitter.com/intent/"
            "tweet?text=Check%20out%20Orbisend%20by%20%40divevovivad&url=http%3A%2F%2Fstore.test%2Fapp%2Fid418226350%"
            "3Fmt%3D8"},
        {"follow", 3, "https://twitter.com/intent/follow?screen_name=divevovivad"},
        {"rate", 4, store + "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=418226350"},
        {"more apps", 6, store + "/developer/orbisend"},
    };
    for (const auto& row : rows) {
        opener.opened.clear();
        select(1, row.row);
        EXPECT_EQ(opener.opened, std::vector<std::string> {row.opened}) << row.name;
    }
}

TEST_F(KPInformationsControllerTest, GiftAsksFirstThenOpensTheGiftPage)
{
    // Gift asks first; nothing opens until the alert's Gift button is pressed.
    select(1, 5);
    EXPECT_EQ(alertBody(),
        "You really enjoy using Orbisend. Your family and friends will love you for giving them this app.");
    EXPECT_TRUE(opener.opened.empty());
    tapAlertButton("Gift");
    EXPECT_EQ(opener.opened,
        std::vector<std::string> {store
            + "/WebObjects/MZFinance.woa/wa/"
              "giftSongsWizard?gift=1&salableAdamId=418226350&productType=C&pricingParameter=STDQ"});
}

TEST_F(KPInformationsControllerTest, MailEntriesGoToTheMailProgram)
{
    // Tell a Friend composes a mail with no recipients, built from the cached genre and seller
    // names and a store link with the country in lower case.
    select(1, 0);
    ASSERT_EQ(mail.composed.size(), 1u);
    EXPECT_EQ(mail.composed[0].subject, "Check out Orbisend");
    EXPECT_TRUE(mail.composed[0].recipients.empty());
    EXPECT_EQ(mail.composed[0].body,
        "Check out this application on the App Store:\n\nOrbisend\nTovrin\nCategory: Photo, Video\n" + store
            + "/us/app/app/id418226350?mt=8&ls=1\n\nPlease note that you have not been added to any email lists.");

    // Report a problem is addressed to the configured support address.
    select(1, 7);
    ASSERT_EQ(mail.composed.size(), 2u);
    EXPECT_EQ(mail.composed[1].subject, "Report a problem for Orbisend");
    EXPECT_EQ(mail.composed[1].recipients, std::vector<std::string> {"help@maker.test"});
}

TEST_F(KPInformationsControllerTest, WithoutMailBothMailEntriesOfferToConfigureIt)
{
    // With mail unavailable, both rows show the same alert, whose Email button opens a bare mailto
    // address; nothing is composed.
    mail.canSend = false;
    for (const int row : {0, 7}) {
        select(1, row);
        EXPECT_EQ(alertBody(), "Please configure your Email") << row;
        opener.opened.clear();
        tapAlertButton("Email");
        EXPECT_EQ(opener.opened, std::vector<std::string> {"mailto:"}) << row;
    }
    EXPECT_TRUE(mail.composed.empty());
}

TEST_F(KPInformationsControllerTest, FacebookGetsTheTextPictureAndStoreLink)
{
    // Share on Facebook hands over the text, a non-empty picture and the store's app link.
    select(1, 1);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].text, "Check out Orbisend");
    EXPECT_FALSE(posts[0].image.isNull());
    EXPECT_EQ(posts[0].link, store + "/app/id418226350?mt=8");
}

TEST_F(KPInformationsControllerTest, SettingsPushesTheScreenItIsGiven)
{
    select(0, 0);
    advance(1.0);
    // The pushed screen is the grouped one the factory made.
    auto* settings = dynamic_cast<KPSettingsController*>(navigation->topViewController());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->tableView()->style(), ui::TableViewStyle::Grouped);
}

// The help entry opens the web address the content server names, and nothing else.
TEST_F(KPInformationsControllerTest, HelpOpensOnlyAWebAddressFromTheContentServer)
{
    // Shown whenever the help reply gives nothing to open.
    const std::string unavailable
        = "Video is currently unavailable, please try again later or check your internet connection.";
    const struct {
        const char* name;
        std::optional<FakeURLLoader::Answer> answer;
        std::vector<std::string> opened;
    } rows[] = {
        {"video address", FakeURLLoader::Answer::ok("https://videos.test/help.mp4\n"),
            {"https://videos.test/help.mp4"}},
        {"not an address", FakeURLLoader::Answer::ok("no video today"), {}},
        {"a local file", FakeURLLoader::Answer::ok("file:///etc/passwd"), {}},
        {"missing", FakeURLLoader::Answer::ok("https://videos.test/x.mp4", 404), {}},
        {"no network", FakeURLLoader::Answer::fail("unreachable"), {}},
    };
    for (const auto& row : rows) {
        opener.opened.clear();
        // Clears the previous row's alert, so alertBody reflects this row only.
        ui::MBAlertView::clearQueue();
        loader.setAnswer(helpURL, *row.answer);
        select(0, 1);
        advance(1.0);
        EXPECT_EQ(opener.opened, row.opened) << row.name;
        EXPECT_EQ(alertBody(), row.opened.empty() ? unavailable : "") << row.name;
        // Whatever the outcome, no progress indicator is left over the screen.
        EXPECT_EQ(ui::MBProgressHUD::HUDForView(screen->view()), nullptr) << row.name;
    }
    // The last request shows that the help fetch ignores the local cache and times out after 5
    // seconds.
    const URLRequest request = loader.requests().back();
    EXPECT_EQ(request.url, helpURL);
    EXPECT_EQ(request.cachePolicy, URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    EXPECT_DOUBLE_EQ(request.timeoutInterval, 5.0);
}

// With no store and no content server configured (the defaults), no row leads nowhere: no gift
// and no maker's page, "Rate" opens the AppStream page or says nothing opens it, "Help" opens
// the page in the bundle, and a problem report handed to the mail program asks for a rating.
TEST_F(KPInformationsControllerTest, WithoutServersEveryRowSaysOrDoesSomething)
{
    // With both servers removed, the bare screen is built with no history path, settings factory
    // or Facebook hook, but with a rating-prompt callback.
    defaults.removeObjectForKey(AppStoreServerKey);
    defaults.removeObjectForKey(ContentServerKey);
    int ratingPrompts = 0;
    InformationServices services;
    services.defaults = &defaults;
    services.urls = &opener;
    services.mail = &mail;
    services.loader = &loader;
    services.tellAFriend = &tellAFriend;
    services.showRatingPrompt = [&ratingPrompts] { ++ratingPrompts; };
    auto bare = std::make_shared<KPInformationsController>(services);
    navigation->pushViewController(bare, false);
    settle();
    // Gift and More Apps are gone, so Report a problem moves from row 7 to row 5.
    EXPECT_EQ(bare->shareOptions(),
        (std::vector<std::string> {"Tell a Friend", "Share on Facebook", "Share on Twitter", "Follow @tovrin",
            "Rate this App", "Report a problem"}));
    const auto choose = [&](int section, int row) {
        bare->didSelectRowAtIndexPath(*bare->tableView(), {section, row});
        settle();
    };

    // Rate opens the software-centre page; when the opener cannot open it, an alert names the
    // address instead.
    choose(1, 4);
    EXPECT_EQ(opener.opened, std::vector<std::string> {"appstream://org.orbisend.Orbisend"});
    opener.opened.clear();
    opener.canOpen = false;
    choose(1, 4);
    EXPECT_NE(alertBody().find("appstream://org.orbisend.Orbisend"), std::string::npos) << alertBody();
    ui::MBAlertView::clearQueue();
    opener.canOpen = true;

    // A report handed to the mail program triggers one rating prompt; with mail unavailable
    // nothing is sent and no prompt follows.
    choose(1, 5);
    ASSERT_EQ(mail.composed.size(), 1u);
    EXPECT_EQ(ratingPrompts, 1) << "the report went to the mail program";
    mail.canSend = false;
    choose(1, 5);
    EXPECT_EQ(ratingPrompts, 1) << "no report, no prompt";
    ui::MBAlertView::clearQueue();

    opener.opened.clear();
    // With no content server, Help asks no server. It opens the installed help page as a file
    // address, or says the page is missing when the file is absent.
    choose(0, 1);
    EXPECT_TRUE(loader.requests().empty()) << "no server asked";
    if (std::filesystem::is_regular_file(KPInformationsController::helpPage())) {
        EXPECT_EQ(opener.opened, std::vector<std::string> {"file://" + KPInformationsController::helpPage().string()});
        EXPECT_EQ(alertBody().find("internet"), std::string::npos);
    } else {
        EXPECT_EQ(alertBody(), "The help page is missing from this installation.");
    }
}

} // namespace
} // namespace orbisend
