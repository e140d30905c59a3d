/*
 * Drives the settings screen the way a user would, through its table, and checks the settings
 * store after each step. The fixture builds the screen with services that measure a real cache
 * folder, count cache clears, give a fixed device name and return an address list that a test can
 * change. It pushes the screen onto a navigation stack in a tablet window and calls settle() so
 * queued work and one second of timers have run before any check. Helpers fetch cells, their
 * accessory controls, the zoom slider found by tag 1000 and a visible action sheet.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "settings/screens/KPSettingsController.h"
#include "social/FBConfiguration.h"
#include "social/KPDownloadManager.h"
#include "testing/foundation/ManualRunLoop.h"
#include "tests/support/TemporaryFolder.h"
#include "uikit/ActionSheet.h"
#include "uikit/NavigationController.h"
#include "uikit/Slider.h"
#include "uikit/Switch.h"
#include "uikit/TableViewCell.h"
#include "uikit/TextField.h"
#include "uikit/Window.h"

namespace orbisend {
namespace {

// The settings screen pushed over a first screen, in a tablet window (every row on screen) on
// a manual run loop, with a settings store and a download cache folder of its own.
class KPSettingsControllerTest : public testing::Test {
protected:
    // Order matters here: the cache folder, its file and the first-run defaults all exist before
    // the screen is built, so its first rows already show them.
    KPSettingsControllerTest()
        : m_installed(m_loop)
        , m_window(ui::Idiom::Tablet)
    {
        m_window.makeKeyAndVisible();
        // A subfolder in the cache. The first row still reads 2.0 kB, so only the 2048-byte file
        // counts toward the size.
        std::filesystem::create_directories(cache / "folder-ignored");
        std::ofstream(cache / "photo.jpg") << std::string(2048, 'x');
        // Without this the store starts empty, and the slider's expected 3.0 would not be there.
        KPSettingsController::configDefaultSettings(defaults);

        SettingsServices services;
        services.defaults = &defaults;
        // Measured on each call, so the label can change after the cache is cleared.
        services.socialAlbums.cacheSize = [this] { return KPDownloadManager::folderSize(cache); };
        services.socialAlbums.defaultGraphAddress = FBConfiguration::defaultGraphURL;
        // An address is accepted only when normaliseAddress yields a value; the test rows show
        // that a non-http address is refused.
        services.socialAlbums.acceptsGraphAddress
            = [](std::string_view address) { return FBConfiguration::normaliseAddress(address).has_value(); };
        // Counts each call and leaves an empty folder behind, so the size read next is 0 bytes and
        // later writes into the folder still work.
        services.socialAlbums.clearCache = [this] {
            ++clears;
            std::filesystem::remove_all(cache);
            std::filesystem::create_directories(cache);
        };
        services.deviceName = [] { return std::string("Alice's laptop"); };
        // Read through this, so a test that edits addresses sees the change the next time the
        // screen appears.
        services.thisDeviceAddresses = [this] { return addresses; };
        screen = std::make_shared<KPSettingsController>(ui::TableViewStyle::Grouped, services);
        navigation = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        m_window.setRootViewController(navigation);
        // Pushed without animation, so settle() alone brings the screen to the top.
        navigation->pushViewController(screen, false);
        settle();
    }

    // Lets work queued by the last step run while the screen, window and store are all still
    // alive.
    ~KPSettingsControllerTest() override { settle(); }

    // Runs queued work, moves the clock one second so timers and animations fire, then runs
    // whatever they queued.
    void settle()
    {
        m_loop.runUntilIdle();
        m_loop.advance(1.0);
        m_loop.runUntilIdle();
    }

    // The tablet window keeps every row on screen, so each cell can be fetched by its index path.
    // A missing cell is reported with its section and row.
    ui::TableViewCell& cell(int section, int row)
    {
        ui::TableViewCell* found = screen->tableView()->cellForRowAtIndexPath({section, row});
        EXPECT_NE(found, nullptr) << section << "/" << row;
        return *found;
    }
    // The dynamic_cast makes an accessory of the wrong control type count as a failure as well.
    template <typename Control> Control& accessory(int section, int row)
    {
        auto* control = dynamic_cast<Control*>(cell(section, row).accessoryView());
        EXPECT_NE(control, nullptr) << section << "/" << row;
        return *control;
    }
    ui::Slider& slider()
    {
        // The zoom slider is not an accessory. It sits in the content view of the only row of
        // section 1, under tag 1000.
        auto* found = dynamic_cast<ui::Slider*>(cell(1, 0).contentView()->viewWithTag(1000));
        EXPECT_NE(found, nullptr);
        return *found;
    }
    ui::ActionSheet* shownSheet()
    {
        // Only direct subviews of the screen's view are searched, and a sheet that is no longer
        // visible is passed over.
        for (ui::View* child : screen->view()->subviews())
            if (auto* sheet = dynamic_cast<ui::ActionSheet*>(child); sheet != nullptr && sheet->isVisible())
                return sheet;
        return nullptr;
    }

    // Declared first, so the loop is built before, and destroyed after, everything that posts to
    // it; m_installed makes it the main loop for that span.
    ManualRunLoop m_loop;
    ScopedMainRunLoop m_installed;
    // The store outlives the window, whose screens observe it to the end.
    TemporaryFolder folder;
    // Initialised from folder, which is declared above it, so member order guarantees the folder
    // exists first.
    std::filesystem::path cache = folder.path() / "Library" / "CacheDownloader";
    NotificationCenter center;
    // Keeps its plist in the temporary folder and posts its changes through center, which the
    // screen listens to.
    UserDefaults defaults {folder.path() / "defaults.plist", center};
    ui::Window m_window;
    int clears = 0;
    std::shared_ptr<KPSettingsController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    // One IPv4 address and one IPv6 address with a zone, both with a port. Section 3 shows them
    // verbatim.
    std::vector<std::string> addresses {"192.168.1.20:47211", "[fe80::1%wlan0]:47211"};
};

TEST_F(KPSettingsControllerTest, FiveSectionsWithTheirRows)
{
    // Section order: 0 holds the name and general switches, 1 zoom, 2 transfer messages, 3 this
    // device, 4 the social network.
    ASSERT_EQ(screen->options().size(), 5u);
    EXPECT_EQ(screen->title(), "Settings");
    EXPECT_EQ(screen->options()[0].title, "Settings");
    // The cache row carries the folder size: 2048 bytes shows as 2.0 kB.
    EXPECT_EQ(screen->options()[0].rows,
        (std::vector<std::string> {"Name", "Remove files before saving", "Clear Cache (2.0 kB)", "Search at launching",
            "Econom Mode", "Sound Enable", "Vibrate"}));
    EXPECT_EQ(screen->options()[1].title, "Maximum Zoom Scale");
    EXPECT_EQ(screen->options()[2].rows,
        (std::vector<std::string> {
            "Message while sending", "Message while receiving", "Resume interrupted transfers automatically"}));
    EXPECT_EQ(screen->options()[4].rows, (std::vector<std::string> {"Application id", "Graph address"}));
    // With no name stored, the field's placeholder is the name the device service gives.
    EXPECT_EQ(accessory<ui::TextField>(0, 0).placeholder(), "Alice's laptop");
    EXPECT_DOUBLE_EQ(slider().value(), 3.0);
    // What the other device's user types under "Add by address…".
    EXPECT_EQ(screen->options()[3].title, "This device");
    EXPECT_EQ(screen->options()[3].rows, addresses);
    EXPECT_EQ(cell(3, 0).textLabel()->text(), "192.168.1.20:47211");
}

TEST_F(KPSettingsControllerTest, ThisDeviceFollowsTheNetworkEachTimeTheScreenShows)
{
    // Emptying the list is not enough on its own. The rows are read again only when the screen
    // shows again, hence the pop and the push.
    addresses.clear();
    navigation->popViewController(false);
    settle();
    navigation->pushViewController(screen, false);
    settle();
    // An empty address list gives a single placeholder row.
    EXPECT_EQ(screen->options()[3].rows, std::vector<std::string> {"No network"});
}

// The social network's application id and Graph address are pasted here; an address that is
// not http or https is refused, an emptied field removes the setting.
TEST_F(KPSettingsControllerTest, TheSocialNetworkFieldsWriteTheirSettings)
{
    // Rows run in order against one store. The refused address in row three leaves row two's
    // address in place, and the spaces around the typed id are trimmed.
    const struct {
        int row;
        const char* typed;
        std::string_view key;
        std::optional<std::string> stored;
    } rows[] = {
        {0, " 1234567890 ", FacebookAppIDKey, "1234567890"},
        {1, "https://graph.test/", FacebookGraphURLKey, "https://graph.test/"},
        {1, "file:///etc/passwd", FacebookGraphURLKey, "https://graph.test/"},
        {0, "", FacebookAppIDKey, std::nullopt},
    };
    for (const auto& row : rows) {
        ui::TextField& field = accessory<ui::TextField>(4, row.row);
        field.setText(row.typed);
        // Return ends editing, and that is when the field writes its setting.
        field.pressReturnKey();
        settle();
        EXPECT_EQ(defaults.stringForKey(row.key), row.stored) << row.typed;
    }
}

// Each switch shows its setting and writes it when flipped, nothing else.
TEST_F(KPSettingsControllerTest, EachSwitchWritesItsOwnSetting)
{
    // Every switch except the cache one at 0/2, which also clears the cache and has its own test.
    const struct {
        int section, row;
        std::string_view key;
    } rows[] = {{0, 1, AutoremoveKey}, {0, 3, StartupSearchKey}, {0, 4, EconomModeKey}, {0, 5, SoundKey},
        {0, 6, VibrateKey}, {2, 0, SendMsgKey}, {2, 1, ReceiveMsgKey}, {2, 2, ResumeAutomaticallyKey}};
    for (const auto& row : rows) {
        // Snapshot of the whole store, used to prove that the flip touched only its own key.
        const Value::Dictionary before = defaults.dictionaryRepresentation();
        const bool was = defaults.boolForKey(row.key);
        EXPECT_EQ(accessory<ui::Switch>(row.section, row.row).isOn(), was) << row.key;
        ui::Window::tapView(accessory<ui::Switch>(row.section, row.row));
        settle();
        EXPECT_EQ(defaults.boolForKey(row.key), !was) << row.key;
        EXPECT_EQ(accessory<ui::Switch>(row.section, row.row).isOn(), !was) << row.key;
        Value::Dictionary after = defaults.dictionaryRepresentation();
        // Putting the old value back under this key must give the snapshot again; a change to any
        // other key shows up as a difference.
        after[std::string(row.key)] = before.at(std::string(row.key));
        EXPECT_EQ(after, before) << row.key << " wrote more than its key";
        // A fresh store read from the same file sees the flip, so it was saved and not only held
        // in memory.
        EXPECT_TRUE(UserDefaults(defaults.file(), center).boolForKey(row.key) == !was) << row.key << " not on disk";
    }
    // None of these switches clears the cache.
    EXPECT_EQ(clears, 0);
}

TEST_F(KPSettingsControllerTest, TurningTheCacheSwitchOnEmptiesTheCacheAndShowsItsNewSize)
{
    // The switch is off under first-run defaults, so one tap turns it on.
    ui::Window::tapView(accessory<ui::Switch>(0, 2));
    settle();
    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(defaults.boolForKey(FacebookCacheKey));
    // The folder was emptied and recreated, so its size is now zero. The next row keeps its own
    // title.
    EXPECT_EQ(cell(0, 2).textLabel()->text(), "Clear Cache (0 bytes)");
    EXPECT_EQ(cell(0, 3).textLabel()->text(), "Search at launching");

    // Ten new bytes arrive after the clear. Switching off leaves clears at 1 and the label at 0
    // bytes, so the size is not read again here.
    std::ofstream(cache / "again.jpg") << std::string(10, 'x');
    ui::Window::tapView(accessory<ui::Switch>(0, 2));
    settle();
    EXPECT_EQ(clears, 1) << "turning it off only writes the setting";
    EXPECT_FALSE(defaults.boolForKey(FacebookCacheKey));
    EXPECT_EQ(cell(0, 2).textLabel()->text(), "Clear Cache (0 bytes)");
}

TEST_F(KPSettingsControllerTest, DraggingTheSliderWritesEachValueWithoutReloading)
{
    // Kept as a pointer so each step can check that the same slider object is still in the row.
    ui::Slider* dragged = &slider();
    for (const double value : {1.5, 3.75, 4.0}) {
        dragged->setValue(value);
        // setValue alone sends nothing; the ValueChanged event is what makes the screen write the
        // value.
        dragged->sendActionsForControlEvents(ui::ValueChanged);
        settle();
        EXPECT_FLOAT_EQ(defaults.floatForKey(MaximumZoomScaleKey), static_cast<float>(value));
        EXPECT_EQ(&slider(), dragged) << "the row was rebuilt under the finger";
    }
    // A change made elsewhere reloads.
    defaults.setFloat(2.0F, MaximumZoomScaleKey);
    settle();
    EXPECT_DOUBLE_EQ(slider().value(), 2.0);
}

TEST_F(KPSettingsControllerTest, TheNameIsStoredAsTypedAndBlanksAloneClearIt)
{
    // Each row gives what is typed, what the store holds after Return, and what the field then
    // shows. Surrounding spaces are kept, while a name of only spaces, or of nothing, removes the
    // key and empties the field. The placeholder stays the device name throughout.
    const struct {
        const char* typed;
        std::optional<std::string> stored;
        const char* shown;
    } rows[] = {
        {"Kitchen", "Kitchen", "Kitchen"},
        {"  Garden shed ", "  Garden shed ", "  Garden shed "},
        {"   ", std::nullopt, ""},
        {"Attic", "Attic", "Attic"},
        {"", std::nullopt, ""},
    };
    for (const auto& row : rows) {
        ui::TextField& field = accessory<ui::TextField>(0, 0);
        field.setText(row.typed);
        field.pressReturnKey();
        settle();
        EXPECT_EQ(defaults.stringForKey(DeviceNameKey), row.stored) << '"' << row.typed << '"';
        EXPECT_EQ(accessory<ui::TextField>(0, 0).text(), row.shown) << '"' << row.typed << '"';
        EXPECT_EQ(accessory<ui::TextField>(0, 0).placeholder(), "Alice's laptop");
    }
}

TEST_F(KPSettingsControllerTest, ResetAsksThenShowsTheFirstRunValuesInPlace)
{
    // Values that differ from the first-run ones, so the reset can be seen.
    defaults.setObject(Value(std::string("Kitchen")), DeviceNameKey);
    defaults.setBool(false, SoundKey);
    defaults.setBool(true, EconomModeKey);
    defaults.setFloat(1.25F, MaximumZoomScaleKey);
    settle();

    // This call only asks; the store changes only when the sheet's destructive button is tapped.
    screen->restoreSettingsToDefaults();
    settle();
    ui::ActionSheet* sheet = shownSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->numberOfButtons(), 2);
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->destructiveButtonIndex()), "Reset");
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");
    EXPECT_EQ(sheet->actionSheetStyle(), ui::ActionSheetStyle::BlackTranslucent);
    // Cancel leaves the store as it was.
    ui::Window::tapView(*sheet->buttonAtIndex(sheet->cancelButtonIndex()));
    settle();
    EXPECT_FALSE(defaults.boolForKey(SoundKey)) << "cancelled";

    screen->restoreSettingsToDefaults();
    settle();
    sheet = shownSheet();
    ASSERT_NE(sheet, nullptr);
    // Reset writes the first-run values, and the rows show them without leaving the screen: sound
    // on, econom off, zoom 3.0, name removed.
    ui::Window::tapView(*sheet->buttonAtIndex(sheet->destructiveButtonIndex()));
    settle();
    EXPECT_TRUE(defaults.boolForKey(SoundKey));
    EXPECT_FALSE(defaults.stringForKey(DeviceNameKey).has_value());
    EXPECT_TRUE(accessory<ui::Switch>(0, 5).isOn());
    EXPECT_FALSE(accessory<ui::Switch>(0, 4).isOn());
    EXPECT_DOUBLE_EQ(slider().value(), 3.0);
    EXPECT_EQ(accessory<ui::TextField>(0, 0).text(), "");
    EXPECT_EQ(navigation->topViewController(), screen.get());
}

TEST_F(KPSettingsControllerTest, ASwipeRightGoesBack)
{
    // The row's rectangle in window coordinates, since touches are given to the window.
    const ui::Rect row = cell(2, 0).convertRectTo(cell(2, 0).bounds(), nullptr);
    const ui::Point start {row.x + 20, row.y + row.height / 2};
    // A drag of 120 points to the right with 4 points of vertical drift, starting 20 points into
    // the row.
    m_window.touchDown(start);
    m_window.touchMove({start.x + 40, start.y + 2});
    m_window.touchMove({start.x + 120, start.y + 4});
    m_window.touchUp({start.x + 120, start.y + 4});
    settle();
    // The screen is popped, leaving only the first screen.
    EXPECT_NE(navigation->topViewController(), screen.get());
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

} // namespace
} // namespace orbisend
