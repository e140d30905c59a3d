/*
 * Checks when the rating prompt appears on a use of the app and what each answer records. The
 * rater is driven through an injected settings store, run loop, URL opener, presenter and clock.
 * The fixture resets the rater's static configuration in both its constructor and its destructor,
 * so values such as debug mode set in one test cannot reach the next. Each check seeds the store
 * with a history, builds a rater with make(), then calls launchPrompts(), which counts one use and
 * drains the loop before comparing how many alerts the presenter has recorded. The recording
 * presenter keeps the last answer handler, so a test can press a button afterwards through
 * choose().
 */
#include <gtest/gtest.h>

#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"
#include "info/Appirater.h"
#include "platform/net/Reachability.h"
#include "settings/SettingsKeys.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/device/FakeURLOpener.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

// Seconds in a day; history() and the cases move the clock and the stored dates in whole or
// fractional days.
constexpr double day = 86400.0;
// Fixed starting clock in seconds; the "Remind me later" case expects exactly this value as the
// stored reminder date, because the clock is not moved there.
constexpr double launchTime = 1.7e9;

struct RecordingRatingPresenter final : AppiraterPresenter {
    void showRatingAlert(const RatingAlert& alert, std::function<void(int)> handler) override
    {
        shown.push_back(alert);
        // Only the latest handler is kept, so choose() answers the most recent alert.
        clicked = std::move(handler);
        visible = true;
    }
    bool isRatingAlertVisible() const override { return visible; }
    // Counts dismissals so a test can tell whether hideRatingAlert reached the presenter.
    void dismissRatingAlert() override
    {
        visible = false;
        ++dismissed;
    }
    void showUnopenedAddress(const std::string& address) override { unopened.push_back(address); }
    // Acts as a button press: the alert is marked hidden before the handler runs. Per the choice
    // table, 0 declines, 1 rates, 2 reminds and -1 records nothing. It must follow a prompting
    // use, because clicked is empty until an alert has been shown.
    void choose(int index)
    {
        visible = false;
        clicked(index);
    }

    std::vector<RatingAlert> shown;
    std::vector<std::string> unopened;
    std::function<void(int)> clicked;
    bool visible = false;
    int dismissed = 0;
};

// The launch settings of the app, a store in a temporary folder and a clock the test sets.
class AppiraterTest : public testing::Test {
public:
    AppiraterTest()
    {
        // Configuration is static and outlives each rater, so it is cleared before this test's own
        // values are set.
        Appirater::resetConfiguration();
        Appirater::setAppId("418226350");
        // With 4, the fifth use is the first that can prompt, as the rows with 4 and 3 prior uses
        // show.
        Appirater::setUsesUntilPrompt(4);
        // One day between "Remind me later" and the next prompt; the half-day and one-day rows sit
        // on either side of it.
        Appirater::setTimeBeforeReminding(1.0);
    }
    ~AppiraterTest() override { Appirater::resetConfiguration(); }

    // version is the bundle version that the rater compares with the stored current version.
    std::unique_ptr<Appirater> make(const std::string& version = "1.2")
    {
        Appirater::Services services;
        services.defaults = &defaults;
        services.loop = &loop;
        services.opener = &opener;
        services.presenter = presenter;
        // Runs background work inline, so the decision is ready once the loop is drained.
        services.background = [](std::function<void()> block) { block(); };
        // Reads the member when called, so changes made to now and flags after make() are still
        // seen.
        services.now = [this] { return now; };
        services.bundleVersion = version;
        services.reachabilityFlags = [this] { return flags; };
        // The rater substitutes the configured app id for APP_ID, which gives the address the Rate
        // row expects to be opened.
        services.reviewAddressTemplate = "https://store.test/reviews?id=APP_ID";
        return std::make_unique<Appirater>(std::move(services));
    }

    // A store as the given history left it for version 1.2.
    void history(double firstUseDaysAgo, int uses)
    {
        // All three keys are set together so that the stored version matches the default bundle
        // version and the next use continues this history instead of counting as a first use.
        defaults.setObject(Value("1.2"), kAppiraterCurrentVersion);
        // First use is stored as an absolute time; 30 days ago from launchTime gives launchTime
        // minus 2,592,000.
        defaults.setDouble(now - firstUseDaysAgo * day, kAppiraterFirstUseDate);
        defaults.setInteger(uses, kAppiraterUseCount);
    }

    // Returns whether this one use showed a new alert. Comparing before and after means alerts
    // shown earlier in the same test are not counted. With mayPrompt false the use is still
    // counted.
    bool launchPrompts(Appirater& rater, bool mayPrompt = true)
    {
        const std::size_t before = presenter->shown.size();
        rater.incrementAndRate(mayPrompt);
        // Drains the work queued during incrementAndRate, so any alert it schedules has been shown
        // before the count is compared.
        loop.runUntilIdle();
        return presenter->shown.size() > before;
    }

    ManualRunLoop loop;
    // Installs the manual loop as the main loop. Because it is declared after loop, it is built
    // after the loop and destroyed before it.
    ScopedMainRunLoop installed {loop};
    TemporaryFolder folder;
    NotificationCenter center;
    // folder is declared earlier, so its path exists when the store is built.
    UserDefaults defaults {folder.path() / "defaults.plist", center};
    FakeURLOpener opener;
    std::shared_ptr<RecordingRatingPresenter> presenter = std::make_shared<RecordingRatingPresenter>();
    double now = launchTime;
    // Reachable by default; rows clear these flags or set others to exercise the network check.
    std::optional<std::uint32_t> flags = ReachabilityFlag::Reachable;
};

// Each row: the store's history before one more use, and whether that use prompts.
TEST_F(AppiraterTest, RatingRule)
{
    struct Case {
        const char* name;
        std::function<void(AppiraterTest&)> before;
        bool prompts;
    };
    // Each row's before() runs on a cleared store, then one more use is counted. history(30, 4)
    // turns that use into use 5 with first use 30 days old, and it prompts; 29.9 days or a fourth
    // use does not, so both limits are met exactly at 30 days and 5 uses.
    const Case cases[] = {
        {"first launch of a version", [](AppiraterTest&) {}, false},
        {"30 days and the fifth use", [](AppiraterTest& t) { t.history(30, 4); }, true},
        {"30 days and the fourth use", [](AppiraterTest& t) { t.history(30, 3); }, false},
        {"29.9 days and many uses", [](AppiraterTest& t) { t.history(29.9, 50); }, false},
        {"declined this version",
            [](AppiraterTest& t) {
                t.history(40, 10);
                t.defaults.setBool(true, kAppiraterDeclinedToRate);
            },
            false},
        {"rated this version",
            [](AppiraterTest& t) {
                t.history(40, 10);
                t.defaults.setBool(true, kAppiraterRatedCurrentVersion);
            },
            false},
        {"reminded half a day ago",
            [](AppiraterTest& t) {
                t.history(40, 10);
                // Half a day is under the one-day reminder gap set in the constructor, so no
                // prompt.
                t.defaults.setDouble(t.now - 0.5 * day, kAppiraterReminderRequestDate);
            },
            false},
        {"reminded a day ago",
            [](AppiraterTest& t) {
                t.history(40, 10);
                // Exactly one day ago prompts, so the gap counts as met when the elapsed time
                // equals it.
                t.defaults.setDouble(t.now - day, kAppiraterReminderRequestDate);
            },
            true},
        {"no route out",
            [](AppiraterTest& t) {
                t.history(40, 10);
                // Zero flags carry no reachable bit, so the rater does not prompt.
                t.flags = 0;
            },
            false},
        {"flags that cannot be read",
            [](AppiraterTest& t) {
                t.history(40, 10);
                t.flags = std::nullopt;
            },
            false},
        {"a connection still required",
            [](AppiraterTest& t) {
                t.history(40, 10);
                // Reachable but still needing a connection counts as offline, while a transient
                // connection alone is enough to prompt.
                t.flags = ReachabilityFlag::Reachable | ReachabilityFlag::ConnectionRequired;
            },
            false},
        {"a transient connection",
            [](AppiraterTest& t) {
                t.history(40, 10);
                t.flags = ReachabilityFlag::TransientConnection;
            },
            true},
        {"debug always passes", [](AppiraterTest&) { Appirater::setDebug(true); }, true},
        {"a new version starts over",
            [](AppiraterTest& t) {
                // Old history and a decline, but the stored 1.1 differs from the bundle's 1.2, so
                // this use is a first use: everything is reset and nothing prompts.
                t.history(400, 100);
                t.defaults.setObject(Value("1.1"), kAppiraterCurrentVersion);
                t.defaults.setBool(true, kAppiraterDeclinedToRate);
            },
            false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Clears every key a row may set, so each row starts from an empty history.
        for (const std::string_view key : {kAppiraterCurrentVersion, kAppiraterFirstUseDate, kAppiraterUseCount,
                 kAppiraterDeclinedToRate, kAppiraterRatedCurrentVersion, kAppiraterReminderRequestDate})
            defaults.removeObjectForKey(key);
        flags = ReachabilityFlag::Reachable;
        // Debug is static, so it is reset here and again after the loop; otherwise the debug row
        // would make every later row prompt.
        Appirater::setDebug(false);
        row.before(*this);
        // Built after before() so the rater sees the row's store and flags.
        auto rater = make();
        EXPECT_EQ(launchPrompts(*rater), row.prompts);
    }
    Appirater::setDebug(false);
}

TEST_F(AppiraterTest, FirstUseOfAVersionResetsItsCountsAndMarks)
{
    // Old history under 1.1, with a decline and a reminder, before a first use of 1.2.
    history(400, 100);
    defaults.setObject(Value("1.1"), kAppiraterCurrentVersion);
    defaults.setBool(true, kAppiraterDeclinedToRate);
    defaults.setDouble(now - day, kAppiraterReminderRequestDate);
    auto rater = make("1.2");
    EXPECT_FALSE(launchPrompts(*rater));
    // The new version is stored, this use counts as 1, first use is dated now, and the decline and
    // reminder marks are cleared.
    EXPECT_EQ(defaults.stringForKey(kAppiraterCurrentVersion), "1.2");
    EXPECT_EQ(defaults.integerForKey(kAppiraterUseCount), 1);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(kAppiraterFirstUseDate), now);
    EXPECT_FALSE(defaults.boolForKey(kAppiraterDeclinedToRate));
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(kAppiraterReminderRequestDate), 0);

    // Launches and returns to the foreground count alike; a use that may not prompt still counts.
    now += 31 * day;
    // Uses 2 and 3 fall short of the count, and use 4 passes mayPrompt false. Each still
    // increments the stored count, so the next call is the fifth use.
    for (int use = 2; use <= 4; ++use)
        EXPECT_FALSE(launchPrompts(*rater, use != 4));
    EXPECT_TRUE(launchPrompts(*rater)) << "the fifth use, 31 days on";
    EXPECT_EQ(defaults.integerForKey(kAppiraterUseCount), 5);
}

TEST_F(AppiraterTest, TheChoicesAndLeavingTheApp)
{
    struct Case {
        const char* name;
        int index;
        bool declined;
        bool rated;
        double reminder;
        std::vector<std::string> opened;
        bool canOpen = true;
        std::vector<std::string> unopened = {};
    };
    // Index 0 declines, 1 marks the version rated and opens the review address, 2 stores the
    // current clock as the reminder date, and -1 records nothing. When the opener cannot open,
    // Rate marks nothing rated and hands the address to the presenter instead.
    const Case cases[] = {
        {"No, Thanks", 0, true, false, 0, {}},
        {"Rate", 1, false, true, 0, {"https://store.test/reviews?id=418226350"}},
        {"Rate with nothing to open the page", 1, false, false, 0, {}, false,
            {"https://store.test/reviews?id=418226350"}},
        {"Remind me later", 2, false, false, launchTime, {}},
        {"dismissed by the app", -1, false, false, 0, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Clears the marks left by the previous row; history() below rewrites the version, date
        // and count.
        for (const std::string_view key :
            {kAppiraterDeclinedToRate, kAppiraterRatedCurrentVersion, kAppiraterReminderRequestDate})
            defaults.removeObjectForKey(key);
        opener.opened.clear();
        opener.canOpen = row.canOpen;
        presenter->unopened.clear();
        // 40 days and 10 prior uses pass every limit, so a prompt is certain before the choice.
        history(40, 10);
        auto rater = make();
        ASSERT_TRUE(launchPrompts(*rater));
        presenter->choose(row.index);
        EXPECT_EQ(defaults.boolForKey(kAppiraterDeclinedToRate), row.declined);
        EXPECT_EQ(defaults.boolForKey(kAppiraterRatedCurrentVersion), row.rated);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(kAppiraterReminderRequestDate), row.reminder);
        EXPECT_EQ(opener.opened, row.opened);
        EXPECT_EQ(presenter->unopened, row.unopened);
    }
    // Puts the opener back to its default for the rest of the test.
    opener.canOpen = true;

    // Leaving the app while the prompt is up closes it and records nothing.
    defaults.removeObjectForKey(kAppiraterDeclinedToRate);
    auto rater = make();
    ASSERT_TRUE(launchPrompts(*rater));
    // Hiding goes to the presenter's dismiss and does not run the answer handler, so no choice is
    // stored.
    rater->hideRatingAlert();
    EXPECT_EQ(presenter->dismissed, 1);
    EXPECT_FALSE(defaults.boolForKey(kAppiraterDeclinedToRate));
    // With no alert visible, a second hide does not call dismiss again.
    rater->hideRatingAlert();
    EXPECT_EQ(presenter->dismissed, 1) << "nothing to hide";
}

TEST_F(AppiraterTest, TextsComeFromTheirOwnTable)
{
    // With no overrides, the texts are the built-in strings.
    RatingAlert texts = Appirater::ratingAlertTexts();
    EXPECT_EQ(texts.title, "Rate Orbisend");
    EXPECT_EQ(texts.message,
        "If you enjoy using Orbisend, would you mind taking a moment to rate it? It won't take more than a minute. "
        "Thanks for your support!");
    EXPECT_EQ(texts.cancelButtonTitle, "No, Thanks");
    EXPECT_EQ(texts.rateButtonTitle, "Rate Orbisend");
    EXPECT_EQ(texts.remindButtonTitle, "Remind me later");

    // Only an entry in the rater's own localization table changes its texts; an entry with the
    // same key in the general table is ignored.
    Localization::shared().set(AppiraterLocalizable, "Remind me later", "Later, please");
    Localization::shared().set("Localizable", "No, Thanks", "not this table");
    texts = Appirater::ratingAlertTexts();
    EXPECT_EQ(texts.remindButtonTitle, "Later, please");
    EXPECT_EQ(texts.cancelButtonTitle, "No, Thanks");
    // Localization is shared by the whole process, so both entries are set back to their source
    // text for the tests that follow.
    Localization::shared().set(AppiraterLocalizable, "Remind me later", "Remind me later");
    Localization::shared().set("Localizable", "No, Thanks", "No, Thanks");
}

// Without a configured address "Rate" leads to the product's page in the software centre; with
// a store configured, to the store's review page.
TEST_F(AppiraterTest, TheRatingPageIsTheAppStreamPageWithoutAStore)
{
    // Services with no review address template.
    Appirater::Services services;
    services.defaults = &defaults;
    services.loop = &loop;
    services.opener = &opener;
    services.presenter = presenter;
    Appirater rater(std::move(services));
    // No template and no store server configured, so the address is the software-centre page.
    EXPECT_EQ(rater.ratingAddress(), "appstream://org.orbisend.Orbisend");
    // Setting the store server changes the result on the next call, to that server's review page
    // with the configured app id.
    defaults.setObject(Value("store.test"), AppStoreServerKey);
    EXPECT_EQ(rater.ratingAddress(),
        "http://store.test/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=418226350");
}

} // namespace
} // namespace orbisend
