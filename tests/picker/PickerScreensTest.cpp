/*
 * Exercises the picker screens end to end: the source list of camera, library groups, imported
 * files, contacts and social rows, the asset grid, the preview and the camera sheet. Each test
 * opens the list through the fixture's open(), drives it with taps, key presses and posted
 * notifications, and lets the event loop run with settle(). It then checks the rows, bar items,
 * banners and records that the fixture's fakes received. The helpers scroll rows into view before
 * reading them, because the table only has cells for rows on screen. TwiceReportingLibrary wraps
 * the fixture library and forwards each call unchanged except the group listing, which it doubles.
 */
#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "PickerFixture.h"
#include "common/ApplicationNotifications.h"
#include "foundation/Files.h"
#include "picker/screens/ELCAssetCell.h"
#include "picker/screens/ELCAssetView.h"
#include "picker/screens/KPPreviewController.h"
#include "settings/SettingsKeys.h"
#include "tests/support/AccessibilityWalk.h"
#include "uikit/ActionSheet.h"
#include "uikit/BarButtonView.h"
#include "uikit/ImagePickerController.h"
#include "uikit/MoviePlayerViewController.h"
#include "uikit/NoticeBanner.h"

namespace orbisend {
namespace {

// Encodes a solid-colour PNG of the given size, so tests can add distinct photos to the library
// and later check decoded widths.
Data pngPhoto(int width, int height)
{
    // Four bytes per pixel, every byte set to 90; a 40 by 30 picture takes 4800 bytes.
    Image picture {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), 90)};
    return encodePNG(picture);
}

// Reports every group twice, as the platform's enumeration may.
class TwiceReportingLibrary final : public PhotoLibrary {
public:
    // Holds only a reference, so the wrapped library must outlive this object; the test keeps both
    // alive for its whole body.
    explicit TwiceReportingLibrary(PhotoLibrary& inner)
        : m_inner(inner)
    { }
    std::vector<std::shared_ptr<AssetsGroup>> groups() const override
    {
        std::vector<std::shared_ptr<AssetsGroup>> groups = m_inner.groups();
        // The count is taken before the loop so the appended copies are not copied again; groups
        // A, B come back as A, B, A, B.
        const std::size_t count = groups.size();
        for (std::size_t index = 0; index < count; ++index)
            groups.push_back(groups[index]);
        return groups;
    }
    // Every operation from here on passes straight to the wrapped library, so only the group
    // listing differs from it.
    void assetForURL(const std::string& url, AssetResult result, Failure failure) override
    {
        m_inner.assetForURL(url, std::move(result), std::move(failure));
    }
    void writeImageDataToSavedPhotosAlbum(std::span<const std::uint8_t> bytes, SaveCompletion completion) override
    {
        m_inner.writeImageDataToSavedPhotosAlbum(bytes, std::move(completion));
    }
    void writeVideoAtPathToSavedPhotosAlbum(const std::string& path, SaveCompletion completion) override
    {
        m_inner.writeVideoAtPathToSavedPhotosAlbum(path, std::move(completion));
    }
    bool videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path) const override
    {
        return m_inner.videoAtPathIsCompatibleWithSavedPhotosAlbum(path);
    }
    void addAssetURL(const std::string& url, const std::string& album, std::function<void(const Status&)> done) override
    {
        m_inner.addAssetURL(url, album, std::move(done));
    }

private:
    PhotoLibrary& m_inner;
};

// Fixture for the picker screens; its helpers rely on the fixture's m_list, grid(), tapRow and
// settle.
class PickerScreensTest : public PickerFixture {
protected:
    // Text and detail of every row of the albums section.
    std::vector<std::pair<std::string, std::string>> albumRows()
    {
        std::vector<std::pair<std::string, std::string>> rows;
        ui::TableView& table = *m_list->tableView();
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
            // Each row is scrolled into view first, since cellForRowAtIndexPath only yields cells
            // for rows on screen; without this, rows past the first screen would come back null.
            table.scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
            const ui::TableViewCell* cell = table.cellForRowAtIndexPath({0, row});
            rows.emplace_back(cell->textLabel()->text(), cell->detailTextLabel()->text());
        }
        // Returns to the top so later lookups by the tests start from the first screen.
        table.setContentOffset({0, 0});
        return rows;
    }

    // Opens the saved photos' grid.
    ELCAssetTablePicker& openGrid()
    {
        // Row 1 of section 0 is the saved photos; row 0 is the camera.
        tapRow({0, 1});
        // ASSERT_ macros need a void function, so this helper, which returns a reference, can only
        // record the failure.
        EXPECT_NE(grid(), nullptr);
        return *grid();
    }

    void tapItem(const std::shared_ptr<ui::BarButtonItem>& item, ui::View* bar)
    {
        // Toolbars and navigation bars each map an item to its view; the bar's dynamic type picks
        // which lookup runs.
        ui::View* shown = dynamic_cast<ui::Toolbar*>(bar) != nullptr
            ? static_cast<ui::Toolbar*>(bar)->viewForItem(*item)
            : static_cast<ui::NavigationBar*>(bar)->viewForItem(*item);
        // Streams the item's title so a failure names the button that was not found.
        ASSERT_NE(shown, nullptr) << item->title();
        ui::Window::tapView(*shown);
        // Half a second lets the tap's effects, such as pushes and bar changes, finish before the
        // test looks.
        settle(0.5);
    }

    ELCAssetView* tileView(std::size_t index)
    {
        ELCAsset& tile = *grid()->elcAssets().at(index);
        // The row is the tile's index divided by the tiles per row; with four per row, tile 5 sits
        // in row 1.
        grid()->tableView()->scrollToRowAtIndexPath({0, static_cast<int>(index) / ELCAssetTablePicker::tilesPerRow()},
            ui::TableViewScrollPosition::Middle, false);
        return tile.view();
    }

    // Adds count photos named photo0.png, photo1.png and so on, each 30 high and one point wider
    // than the last, and returns their library URLs in the order they were added.
    std::vector<std::string> addPhotos(int count)
    {
        std::vector<std::string> urls;
        for (int index = 0; index < count; ++index)
            urls.push_back(m_library.addPhoto(pngPhoto(40 + index, 30), "photo" + std::to_string(index) + ".png"));
        return urls;
    }
};

TEST_F(PickerScreensTest, SourceListShowsCameraGroupsImportedFilesContactsAndSocialRows)
{
    // Declared outside the cases so the third case's lambda can capture it by reference and it
    // outlives every pass of the loop.
    TwiceReportingLibrary twice(m_library);
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::vector<std::pair<std::string, std::string>> rows;
    };
    // Rows are camera, saved photos, any albums, then the imported-files row; that last row shows
    // the watch prompt when nothing is waiting and the save prompt when files are.
    const Case cases[] = {
        {"empty library", [] {},
            {{"Camera", ""}, {"Saved Photos (0)", "Photos: 0, Videos: 0"},
                {"Tap to watch \"How import files ?\"", "Photos: 0, Videos: 0"}}},
        {"imported files waiting",
            [this] {
                // Two photos and one video waiting give a count of 3 and Photos: 2, Videos: 1.
                imported.files = {{"a.jpg", "b.png"}, {"c.mov"}};
            },
            {{"Camera", ""}, {"Saved Photos (0)", "Photos: 0, Videos: 0"},
                {"Tap to save 3 imported file(s)", "Photos: 2, Videos: 1"}}},
        {"groups reported twice",
            [this, &twice] {
                addPhotos(2);
                m_library.addVideo(Data(100, 1), "clip.mp4");
                m_library.addAlbum("Holidays");
                // The expected rows show Saved Photos and Holidays once each, so the list drops
                // repeated groups.
                m_services.library = &twice;
            },
            {{"Camera", ""}, {"Saved Photos (3)", "Photos: 2, Videos: 1"}, {"Holidays (0)", "Photos: 0, Videos: 0"},
                {"Tap to watch \"How import files ?\"", "Photos: 0, Videos: 0"}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each pass restores the fixture library and clears the imported files, so one case's
        // setUp does not carry into the next.
        m_services.library = &m_library;
        imported.files = {};
        row.setUp();
        ELCAlbumPickerController& list = open();
        EXPECT_EQ(list.title(), "Orbisend");
        EXPECT_EQ(albumRows(), row.rows);
        // Three sections: library rows, contacts and social.
        EXPECT_EQ(list.numberOfSectionsInTableView(*list.tableView()), 3);
        const ui::TableViewCell* contacts = list.tableView()->cellForRowAtIndexPath({1, 0});
        ASSERT_NE(contacts, nullptr);
        EXPECT_EQ(contacts->textLabel()->text(), "Address Book");
        EXPECT_EQ(contacts->detailTextLabel()->text(), "Contacts: 0");
        // The social row is scrolled to first, as the list may be taller than the window.
        list.tableView()->scrollToRowAtIndexPath({2, 0}, ui::TableViewScrollPosition::Bottom, false);
        const ui::TableViewCell* social = list.tableView()->cellForRowAtIndexPath({2, 0});
        ASSERT_NE(social, nullptr);
        EXPECT_EQ(social->textLabel()->text(), "Facebook");
        EXPECT_EQ(social->detailTextLabel()->text(), "Tap to login");
    }

    // The imported files' row asks the import watcher, which was started when the list loaded.
    const int last = m_list->tableView()->numberOfRowsInSection(0) - 1;
    // Tapping the imported-files row, the last in section 0, counts one save offer.
    tapRow({0, last});
    EXPECT_EQ(imported.saveOffers, 1);
    EXPECT_GE(imported.starts, 1);
    imported.files = {{"a.jpg"}, {}};
    // Once the import notification is posted on the default centre, the row reflects the single
    // file now waiting.
    m_services.center = &NotificationCenter::defaultCenter();
    NotificationCenter::defaultCenter().post(KPImagesWatcherDidImportNotofication);
    settle();
    EXPECT_EQ(albumRows().back().first, "Tap to save 1 imported file(s)");
}

// A cover costs a thumbnail read: the list shows before any is read, and reads those of the rows
// it shows, each once, the others when they scroll into view.
TEST_F(PickerScreensTest, AlbumCoversAreReadForTheRowsShown)
{
    // Thirty albums of one photo each make the list taller than the screen, so some rows start off
    // screen.
    constexpr int albums = 30;
    for (int index = 0; index < albums; ++index) {
        const std::size_t album = m_library.addAlbum("Album " + std::to_string(100 + index));
        // Each photo is one point taller than the last, so the covers differ.
        m_library.addToAlbum(album, m_library.addPhoto(pngPhoto(40, 30 + index), "p" + std::to_string(index) + ".png"));
    }
    ELCAlbumPickerController& list = open();
    const auto poster = [&](int row) {
        // Rows of the list are variants; only a GroupRow carries a poster, and any other row
        // counts as having none.
        const auto* group = std::get_if<ELCAlbumPickerController::GroupRow>(&list.assetGroups().at(std::size_t(row)));
        return group != nullptr && !group->poster.isNull();
    };
    const auto shownImage = [&](int row) {
        const ui::TableViewCell* cell = list.tableView()->cellForRowAtIndexPath({0, row});
        return cell != nullptr && !cell->imageView()->image().isNull();
    };
    ui::TableView& table = *list.tableView();
    // With the camera at row 0 and saved photos at row 1, the thirty albums fill rows 2 to 31, and
    // the imported-files row makes 33 rows.
    const int last = albums + 1; // after the camera and the saved photos
    ASSERT_EQ(table.numberOfRowsInSection(0), last + 2);
    EXPECT_TRUE(poster(2));
    EXPECT_TRUE(shownImage(2));
    // Row 31 starts off screen, so its cover has not been read yet.
    EXPECT_FALSE(poster(last));

    // Scrolling that row into view and letting the loop run is what triggers its read.
    table.scrollToRowAtIndexPath({0, last}, ui::TableViewScrollPosition::Middle, false);
    settle();
    EXPECT_TRUE(poster(last));
    EXPECT_TRUE(shownImage(last));
}

TEST_F(PickerScreensTest, RefusedLibraryLeavesCameraAndImportedFilesAndExplains)
{
    // Refusal keeps only the rows that need no library: camera and imported files.
    m_library.setAccessRefused("The user denied access.");
    open();
    EXPECT_EQ(albumRows().size(), 2u);
    EXPECT_EQ(albumRows().front().first, "Camera");
    const ui::MBAlertView* alert = ui::MBAlertView::currentAlert();
    ASSERT_NE(alert, nullptr);
    // The library's reason comes first, then the fixed hint.
    EXPECT_EQ(alert->body(),
        "The user denied access.\nPlease go to Settings -> Privacy -> Photo and get access for Orbisend");
}

TEST_F(PickerScreensTest, ConnectionButtonFollowsTheLinkStateOnEveryPickerScreen)
{
    addPhotos(1);
    open();
    struct Case {
        int state;
        const char* title;
        const char* mark;
    };
    // The state travels as its number; one that is no state reads as disconnected.
    const Case cases[] = {{2, "Disconnect", "bt_on.png"}, {3, "Connect", "bt_off.png"}, {9, "Connect", "bt_off.png"},
        {4, "Connect", "bt_off.png"}};
    // The same cases run on the list and then on the grid pushed over it.
    for (const bool inGrid : {false, true}) {
        if (inGrid)
            openGrid();
        // On the second pass the grid is the screen under test; the cast gives both branches one
        // type.
        ui::ViewController& screen = inGrid ? static_cast<ui::ViewController&>(*grid()) : *m_list;
        for (const Case& row : cases) {
            // The state goes out as a bare number in the notification's value.
            NotificationCenter::defaultCenter().post(StateNot, Value(row.state));
            settle(0.5);
            const ui::BarButtonItems& items = screen.navigationItem().rightBarButtonItems();
            ASSERT_EQ(items.size(), 2u);
            EXPECT_EQ(items[0]->title(), row.title) << row.state;
            // Only state 2 adds a tint to the button.
            EXPECT_EQ(items[0]->tintColor().has_value(), row.state == 2) << row.state;
            // The second right item is an image view whose picture marks the link as on or off.
            EXPECT_EQ(dynamic_cast<ui::ImageView*>(items[1]->customView())->image().name(), row.mark);
        }
        // The last state posted is 4; the list reports it as Connecting although the button still
        // reads Connect.
        EXPECT_EQ(m_list->bluetoothState(), PeerState::Connecting);
        const int before = picked.connectionPresses;
        // The button is found on the shared navigation bar, and a press counts once on either
        // screen.
        tapItem(screen.navigationItem().rightBarButtonItems()[0], m_picker->navigationBar());
        EXPECT_EQ(picked.connectionPresses, before + 1) << (inGrid ? "grid" : "list");
    }
}

TEST_F(PickerScreensTest, NoticesShowAsBannersOfTheirKindUnderTheStatusBar)
{
    open();
    struct Case {
        int kind;
        bool shown;
        ui::NoticeKind banner;
        const char* title;
        const char* message;
    };
    // Kind 0 shows an error titled Error with the text as its message; kinds 1 and 2 show the text
    // as the title with no message; kind 7 shows nothing.
    const Case cases[] = {
        {0, true, ui::NoticeKind::Error, "Error", "Please try again"},
        {1, true, ui::NoticeKind::Success, "Please try again", ""},
        {2, true, ui::NoticeKind::Sticky, "Please try again", ""},
        {7, false, ui::NoticeKind::Error, "", ""},
    };
    for (const Case& row : cases) {
        // Removes any banner left from the last case without animation, so bannerIn finds only the
        // new one.
        if (ui::NoticeBanner* old = ui::NoticeBanner::bannerIn(m_picker->view()))
            old->dismiss(false);
        settle(0.5);
        NotificationCenter::defaultCenter().post(
            ShowMessageNot, Value(Value::Array {Value("Please try again"), Value(row.kind)}));
        ui::NoticeBanner* banner = ui::NoticeBanner::bannerIn(m_picker->view());
        ASSERT_EQ(banner != nullptr, row.shown) << row.kind;
        if (banner == nullptr)
            continue;
        EXPECT_EQ(banner->kind(), row.banner);
        EXPECT_EQ(banner->title(), row.title);
        EXPECT_EQ(banner->message(), row.message);
        // The banner's origin, in window coordinates, sits 20 points down, below the status bar.
        EXPECT_EQ(banner->convertPointTo({0, 0}, nullptr).y, 20);
    }
}

// A notice about a received file offers to show it in its folder or to open it.
TEST_F(PickerScreensTest, ANoticeOfAReceivedFileOffersToShowOrOpenIt)
{
    open();
    const std::string stored = "/home/bob/Pictures/IMG_2100_beach.jpg";
    // Each action gets a fresh notice, posted with the stored path as a third element.
    for (const char* action : {"Show in folder", "Open"}) {
        NotificationCenter::defaultCenter().post(
            ShowMessageNot, Value(Value::Array {Value("File saved"), Value(1), Value(stored)}));
        settle(0.5); // the banner fades in before a touch reaches it
        ui::NoticeBanner* banner = ui::NoticeBanner::bannerIn(m_picker->view());
        ASSERT_NE(banner, nullptr);
        ui::Button* button = nullptr;
        // Searches the banner's direct subviews for the button titled with the action.
        for (ui::View* view : banner->subviews())
            if (auto* found = dynamic_cast<ui::Button*>(view); found != nullptr && found->title() == action)
                button = found;
        ASSERT_NE(button, nullptr) << action;
        ui::Window::tapView(*button);
        settle(0.5);
    }
    // The fixture's file helper records each request as its verb followed by the path, in order.
    EXPECT_EQ(files.asked, (std::vector<std::string> {"show " + stored, "open " + stored}));
    // A notice without a file has no buttons.
    NotificationCenter::defaultCenter().post(ShowMessageNot, Value(Value::Array {Value("File saved"), Value(1)}));
    ui::NoticeBanner* plain = ui::NoticeBanner::bannerIn(m_picker->view());
    ASSERT_NE(plain, nullptr);
    for (ui::View* view : plain->subviews())
        EXPECT_EQ(dynamic_cast<ui::Button*>(view), nullptr);
}

TEST_F(PickerScreensTest, GridRowsHoldFourTilesOnAPhoneAndNineOnATablet)
{
    struct Case {
        const char* name;
        ui::Idiom idiom;
        int assets;
        int rows;
        std::vector<std::size_t> firstRows;
    };
    // On a phone a row holds four tiles: five assets fill a row of 4 and a row of 1, and 10000
    // assets make 2500 rows; on a tablet a row holds nine, so five fit in one.
    const Case cases[] = {
        {"empty phone", ui::Idiom::Phone, 0, 0, {}},
        {"five on a phone", ui::Idiom::Phone, 5, 2, {4, 1}},
        {"five on a tablet", ui::Idiom::Tablet, 5, 1, {5}},
        {"ten thousand on a phone", ui::Idiom::Phone, 10000, 2500, {4, 4}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each case tears down the screens and makes a window of its idiom, since the tiles per
        // row follow the device kind.
        m_window->setRootViewController(nullptr);
        m_picker.reset();
        m_list.reset();
        m_window = std::make_unique<ui::Window>(row.idiom);
        m_window->makeKeyAndVisible();
        // A per-case library; the screens are reset before it goes out of scope at the end of the
        // pass.
        InMemoryPhotoLibrary library(m_loop);
        for (int index = 0; index < row.assets; ++index)
            library.addSyntheticAsset(index % 7 == 3 ? AssetType::Video : AssetType::Photo, 1000, "asset.jpg");
        m_services.library = &library;
        open();
        ELCAssetTablePicker& shown = openGrid();
        EXPECT_EQ(shown.title(), "Select Photo");
        EXPECT_EQ(shown.elcAssets().size(), static_cast<std::size_t>(row.assets));
        EXPECT_EQ(shown.tableView()->numberOfRowsInSection(0), row.rows);
        for (std::size_t index = 0; index < row.firstRows.size(); ++index) {
            auto* cell = dynamic_cast<ELCAssetCell*>(shown.tableView()->cellForRowAtIndexPath({0, int(index)}));
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->rowAssets().size(), row.firstRows[index]);
            // Tile i of a row sits in the middle of its column, 2 points down.
            const double column = cell->frame().width / ELCAssetTablePicker::tilesPerRow();
            // For a column 80 points wide, the first tile starts at x 2.5.
            EXPECT_EQ(cell->tileViews()[0]->frame(), (ui::Rect {(column - 75) / 2, 2, 75, 75}));
        }
        // Only the rows on screen have views, whatever the size of the group.
        EXPECT_LE(shown.tableView()->visibleCells().size(), 8u);
        // Scrolling halfway down, whatever the row count, keeps visible plus reusable cells within
        // 16, so cells are recycled rather than made one per row.
        shown.tableView()->setContentOffset({0, 79.0 * (row.rows / 2)});
        EXPECT_LE(shown.tableView()->visibleCells().size() + shown.tableView()->reusableCellCount(), 16u);
        EXPECT_EQ(shown.selectedLabel()->text(), "Selected: 0");
        // Sending nothing hands over an empty list; the sending side answers it.
        tapItem(shown.toolbarItems().front(), m_picker->toolbar());
        // Send records a hand-over even when nothing is chosen.
        ASSERT_FALSE(picked.media.empty());
        const auto* sent = std::get_if<std::vector<LibraryAssetRecord>>(&picked.media.back());
        ASSERT_NE(sent, nullptr);
        EXPECT_TRUE(sent->empty());
        // Restores the fixture library and drops the screens while the local library still lives.
        m_services.library = &m_library;
        m_window->setRootViewController(nullptr);
        m_picker.reset();
        m_list.reset();
    }
}

TEST_F(PickerScreensTest, TilesToggleWithASoundAndSelectAllFlipsItsButton)
{
    // Four photos and a video named zclip.mp4; that name sorts after the photos, so the video is
    // tile 4.
    addPhotos(4);
    m_library.addVideo(Data(500, 3), "zclip.mp4");
    open();
    ELCAssetTablePicker& shown = openGrid();
    const std::string second = shown.elcAssets()[1]->asset()->url();
    const std::string video = shown.elcAssets()[4]->asset()->url();
    int touches = 0;
    // Counts selectedNot posts, one per tile toggle.
    ScopedObserver counter(
        NotificationCenter::defaultCenter(), std::string(selectedNot), [&](const Notification&) { ++touches; });

    // The video is tapped before the second photo, so the hand-over below shows that tap order is
    // ignored.
    ui::Window::tapView(*tileView(4));
    ui::Window::tapView(*tileView(1));
    settle(0.5);
    EXPECT_EQ(touches, 2);
    // Each toggle plays the selection sound.
    EXPECT_EQ(sounds, (std::vector<Sound> {Sound::ItemSelected, Sound::ItemSelected}));
    EXPECT_EQ(shown.selectedLabel()->text(), "Selected: 2");
    EXPECT_FALSE(tileView(1)->overlayView()->isHidden());
    EXPECT_TRUE(tileView(4)->showsVideoMark());
    EXPECT_FALSE(tileView(1)->showsVideoMark());

    // "Send" hands the selected assets over in grid order, whatever the order of the taps.
    tapItem(shown.toolbarItems().front(), m_picker->toolbar());
    const auto* sent = std::get_if<std::vector<LibraryAssetRecord>>(&picked.media.back());
    ASSERT_NE(sent, nullptr);
    ASSERT_EQ(sent->size(), 2u);
    EXPECT_EQ((*sent)[0].UIImagePickerControllerReferenceURL, second);
    EXPECT_EQ((*sent)[0].UIImagePickerControllerMediaType, "ALAssetTypePhoto");
    EXPECT_EQ((*sent)[1].UIImagePickerControllerReferenceURL, video);
    EXPECT_EQ((*sent)[1].UIImagePickerControllerMediaType, "ALAssetTypeVideo");
    EXPECT_EQ(shown.totalSelectedAssets(), 2);

    // The last toolbar item is Select All; with two tiles chosen, it selects all five.
    tapItem(shown.toolbarItems().back(), m_picker->toolbar());
    EXPECT_EQ(shown.totalSelectedAssets(), 5);
    EXPECT_EQ(shown.toolbarItems().back()->title(), "Deselect All");
    // Deselecting one tile turns the button back to Select All.
    ui::Window::tapView(*tileView(0));
    settle(0.5);
    EXPECT_EQ(shown.toolbarItems().back()->title(), "Select All");
    EXPECT_EQ(shown.selectedLabel()->text(), "Selected: 4");
    // The first press selects all again and the second clears all, leaving none.
    tapItem(shown.toolbarItems().back(), m_picker->toolbar());
    tapItem(shown.toolbarItems().back(), m_picker->toolbar());
    EXPECT_EQ(shown.totalSelectedAssets(), 0);
    EXPECT_TRUE(tileView(2)->overlayView()->isHidden());
}

TEST_F(PickerScreensTest, LongPressPreviewsAPhotoOrPlaysAVideoAndKeepsTheSelection)
{
    addPhotos(2);
    m_library.addVideo(Data(500, 3), "zclip.mp4");
    open();
    ELCAssetTablePicker& shown = openGrid();
    ui::Window::tapView(*tileView(0));
    settle(0.5);
    ASSERT_TRUE(shown.elcAssets()[0]->selected());

    const ui::Point middle = tileView(0)->convertPointTo(tileView(0)->bounds().center(), nullptr);
    // A touch toggles the tile at once, so pressing a selected tile deselects it.
    m_window->touchDown(middle);
    EXPECT_FALSE(shown.elcAssets()[0]->selected());
    // Holding past longPressDelay turns the touch into a preview, and on release the tile's
    // earlier selection comes back.
    settle(ELCAsset::longPressDelay + 0.1);
    m_window->touchUp(middle);
    settle();
    auto* preview = dynamic_cast<KPPreviewController*>(m_picker->topViewController());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->title(), "Preview");
    // The first photo added is 40 wide.
    EXPECT_EQ(preview->image().width, 40);
    EXPECT_TRUE(shown.elcAssets()[0]->selected());
    EXPECT_EQ(shown.totalSelectedAssets(), 1);

    // Returns to the grid without animation.
    m_picker->popViewController(false);
    settle();
    ui::View* video = tileView(2);
    const ui::Point videoMiddle = video->convertPointTo(video->bounds().center(), nullptr);
    // Tile 2 is the video, placed after the two photos.
    m_window->touchDown(videoMiddle);
    settle(ELCAsset::longPressDelay + 0.1);
    m_window->touchUp(videoMiddle);
    settle();
    auto* player = dynamic_cast<ui::MoviePlayerViewController*>(shown.presentedViewController());
    ASSERT_NE(player, nullptr);
    // The player gets the file path of the video asset in the first group.
    EXPECT_EQ(player->movie(), m_library.groups().front()->assets().at(2)->filePath());
    // The video was not selected before the press, and it stays unselected.
    EXPECT_FALSE(shown.elcAssets()[2]->selected());
}

// A right click previews at once and leaves the selection alone; Ctrl+A selects every tile.
TEST_F(PickerScreensTest, ARightClickPreviewsAndCtrlASelectsEveryTile)
{
    addPhotos(3);
    open();
    ELCAssetTablePicker& shown = openGrid();
    // Ctrl+A, sent with its text character, selects every tile.
    m_window->pressKey(Qt::Key_A, Qt::ControlModifier, "\x01");
    settle(0.5);
    EXPECT_EQ(shown.totalSelectedAssets(), 3);

    // A right click opens the preview without a hold and without toggling the tile.
    m_window->rightClick(tileView(1)->convertPointTo(tileView(1)->bounds().center(), nullptr));
    settle();
    auto* preview = dynamic_cast<KPPreviewController*>(m_picker->topViewController());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(shown.totalSelectedAssets(), 3);
}

TEST_F(PickerScreensTest, PreviewZoomsToTheStoredMaximumAndFollowsItsChanges)
{
    addPhotos(1);
    open();
    openGrid();
    ELCAsset& tile = *grid()->elcAssets()[0];
    grid()->previewMe(tile);
    settle();
    auto* preview = dynamic_cast<KPPreviewController*>(m_picker->topViewController());
    ASSERT_NE(preview, nullptr);
    // The stored maximum reads 4.0 here, and the preview's scroll view takes it.
    EXPECT_DOUBLE_EQ(UserDefaults::standardUserDefaults().doubleForKey(MaximumZoomScaleKey), 4.0);
    ui::ScrollView& scroll = *preview->scrollView();
    EXPECT_DOUBLE_EQ(scroll.maximumZoomScale(), 4.0);

    // A double tap zooms to the maximum.
    ui::Window::tapView(scroll, 2);
    settle(0.5);
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), 4.0);
    // Changing the stored value while the preview is open lowers both the maximum and the current
    // zoom to the new value.
    UserDefaults::standardUserDefaults().setDouble(2.5, MaximumZoomScaleKey);
    settle(0.5);
    EXPECT_DOUBLE_EQ(scroll.maximumZoomScale(), 2.5);
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), 2.5);
    settle(1);
    // A double tap while zoomed in returns the zoom to 1.0.
    ui::Window::tapView(scroll, 2);
    settle(0.5);
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), 1.0);
}

TEST_F(PickerScreensTest, PreviewSendsOneAssetAndSharesByMailOrAsksForAMailAccount)
{
    const std::vector<std::string> photos = addPhotos(1);
    open();
    openGrid();
    grid()->previewMe(*grid()->elcAssets()[0]);
    settle();
    auto* preview = dynamic_cast<KPPreviewController*>(m_picker->topViewController());
    ASSERT_NE(preview, nullptr);
    // Opens the share sheet from the right bar button, then taps the sheet button titled choice.
    auto choose = [&](const std::string& choice) {
        tapItem(preview->navigationItem().rightBarButtonItem(), m_picker->navigationBar());
        ASSERT_NE(preview->shareSheet(), nullptr);
        ui::ActionSheet& sheet = *preview->shareSheet();
        for (int index = 0; index < sheet.numberOfButtons(); ++index)
            if (sheet.buttonTitleAtIndex(index) == choice)
                ui::Window::tapView(*sheet.buttonAtIndex(index));
        settle(0.5);
    };

    // From the preview, Send hands over a single record, not a list.
    choose("Send");
    ASSERT_EQ(picked.media.size(), 1u);
    const auto* one = std::get_if<LibraryAssetRecord>(&picked.media[0]);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->UIImagePickerControllerReferenceURL, photos[0]);

    choose("Email");
    ASSERT_EQ(mail.composed.size(), 1u);
    ASSERT_EQ(mail.composed[0].attachments.size(), 1u);
    EXPECT_EQ(mail.composed[0].attachments[0].filename(), "curse.png");
    // The attachment is a file on disk whose picture is the 40-wide photo.
    const Result<Image> attached = decodeImageFile(mail.composed[0].attachments[0].string());
    ASSERT_TRUE(attached.ok());
    EXPECT_EQ(attached->width, 40);

    // With no mail account, an alert asks the user to configure one.
    mail.canSend = false;
    choose("Email");
    const ui::MBAlertView* alert = ui::MBAlertView::currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->body(), "Please configure your Email");
    // "mailto:" would reach no program either: the picture's file is shown in its folder, to
    // attach by hand.
    ui::Window::tapView(*alert->buttonWithText("Email"));
    // Tapping Email on the alert opens the attachment's folder as a file URL, and the file exists
    // there.
    const std::filesystem::path attachment = mail.composed[0].attachments[0];
    EXPECT_EQ(urls.opened, std::vector<std::string> {"file://" + attachment.parent_path().string()});
    EXPECT_TRUE(std::filesystem::is_regular_file(attachment));
    // Clears the alert queue and the recorded URLs, so the next steps see only their own alerts
    // and URLs.
    ui::MBAlertView::clearQueue();
    urls.opened.clear();

    // Twitter's page gets the text; the photo cannot go with it, so mail is offered.
    mail.canSend = true;
    // Twitter opens the tweet intent carrying the text, then shows an alert whose Email button
    // composes a second mail.
    choose("Twitter");
    ASSERT_EQ(urls.opened.size(), 1u);
    EXPECT_EQ(urls.opened[0].rfind("https://twitter.com/intent/tweet?text=", 0), 0u) << urls.opened[0];
    alert = ui::MBAlertView::currentAlert();
    ASSERT_NE(alert, nullptr);
    ui::Window::tapView(*alert->buttonWithText("Email"));
    settle();
    EXPECT_EQ(mail.composed.size(), 2u);

    // Opened from elsewhere (no source list behind it), "Send" does nothing.
    preview->setParent(nullptr);
    choose("Send");
    EXPECT_EQ(picked.media.size(), 1u);
}

TEST_F(PickerScreensTest, CameraIsRefusedWithoutOneAndOtherwiseCapturesAPhotoOrAMovie)
{
    open();
    // Without a camera, tapping row 0 brings up an alert, which is dismissed with Ok.
    tapRow({0, 0});
    const ui::MBAlertView* alert = ui::MBAlertView::currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->body(), "Camera is not available on this device");
    ui::Window::tapView(*alert->buttonWithText("Ok"));
    settle();

    // The fixture's fake camera is switched on and returns a 300 by 200 picture.
    cameraAvailable = true;
    cameraPhoto = Image {300, 200, std::vector<std::uint8_t>(300 * 200 * 4, 120)};
    tapRow({0, 0});
    auto* sheet = dynamic_cast<ui::ImagePickerController*>(m_list->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    ui::Window::tapView(*sheet->shutterButton());
    settle();
    ASSERT_EQ(picked.captures.size(), 1u);
    const CaptureRecord& photo = picked.captures[0];
    EXPECT_EQ(photo.MediaType, "img");
    // A photo is written as capturedImage.png under the library folder; its length equals the file
    // size and its decoded pixels equal the camera's.
    EXPECT_EQ(photo.UIImagePickerControllerMediaURL, (Paths::library() / "capturedImage.png").string());
    EXPECT_EQ(photo.UIImagePickerControllerMediaLength, fileSize(photo.UIImagePickerControllerMediaURL).value_or(0));
    EXPECT_EQ(decodeImageFile(photo.UIImagePickerControllerMediaURL).value(), cameraPhoto);
    EXPECT_EQ(photo.UIImagePickerControllerThumbnailImage.width, 75);
    EXPECT_EQ(photo.UIImagePickerControllerThumbnailImage.height, 75);
    // The capture sheet closes after one shot.
    EXPECT_EQ(m_list->presentedViewController(), nullptr);

    tapRow({0, 0});
    sheet = dynamic_cast<ui::ImagePickerController*>(m_list->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    // The mode button switches to movies, and the shutter is pressed twice before a movie capture
    // is recorded.
    ui::Window::tapView(*sheet->modeButton());
    ui::Window::tapView(*sheet->shutterButton());
    ui::Window::tapView(*sheet->shutterButton());
    settle();
    ASSERT_EQ(picked.captures.size(), 2u);
    const CaptureRecord& movie = picked.captures[1];
    EXPECT_EQ(movie.MediaType, "movie");
    // The movie record's length and bytes match the fixture's clip.
    EXPECT_EQ(movie.UIImagePickerControllerMediaLength, fileSize(clip()).value_or(1));
    EXPECT_EQ(readFile(movie.UIImagePickerControllerMediaURL).value(), readFile(clip()).value());
    EXPECT_FALSE(movie.UIImagePickerControllerThumbnailImage.isEmpty());
}

// Another program changes the library while a grid is open: the grid stays, shows what the
// library holds now, and keeps the selection of the items still there; the list's counts follow.
// While imported files are being saved nothing is read again until they are.
TEST_F(PickerScreensTest, LibraryChangesUpdateTheOpenGridInPlaceAndKeepTheSelection)
{
    const std::vector<std::string> urls = addPhotos(3);
    open();
    ELCAssetTablePicker& shown = openGrid();
    ui::Window::tapView(*tileView(0));
    ui::Window::tapView(*tileView(2));
    settle(0.5);
    ASSERT_EQ(shown.totalSelectedAssets(), 2);

    // While imported files are being saved, a library change is ignored: the grid and the
    // selection stay the same.
    imported.isSaving = true;
    NotificationCenter::defaultCenter().post(ALAssetsLibraryChangedNotification);
    settle();
    EXPECT_EQ(grid(), &shown);
    EXPECT_EQ(shown.totalSelectedAssets(), 2);

    imported.isSaving = false;
    // Next, the third photo is removed and a new one added before the change is posted.
    ASSERT_TRUE(m_library.removeAsset(urls[2]));
    const std::string added = m_library.addPhoto(pngPhoto(10, 10), "new.png");
    NotificationCenter::defaultCenter().post(ALAssetsLibraryChangedNotification);
    settle();
    // waitForWork waits for the grid's reload, and the loop then runs again to apply it.
    shown.waitForWork();
    settle();
    ASSERT_EQ(grid(), &shown) << "the grid was left";
    std::vector<std::string> tiles;
    std::vector<std::string> selected;
    for (const auto& tile : shown.elcAssets()) {
        tiles.push_back(tile->asset()->url());
        if (tile->selected())
            selected.push_back(tile->asset()->url());
    }
    // Compared as sets, so the order of the tiles is not checked here.
    EXPECT_EQ(std::set<std::string>(tiles.begin(), tiles.end()), (std::set<std::string> {urls[0], urls[1], added}));
    // The removed photo's selection goes with it, and the first photo stays selected.
    EXPECT_EQ(selected, std::vector<std::string> {urls[0]});
    EXPECT_EQ(shown.selectedLabel()->text(), "Selected: 1");
    const auto kept = std::find(tiles.begin(), tiles.end(), urls[0]);
    ASSERT_NE(kept, tiles.end());
    // The kept tile still shows its selection overlay.
    EXPECT_FALSE(tileView(static_cast<std::size_t>(kept - tiles.begin()))->overlayView()->isHidden());

    ui::NavigationController& navigation = *m_picker;
    // Back on the list, the saved photos count reads 3.
    navigation.popToViewController(m_list.get(), false);
    settle();
    EXPECT_EQ(albumRows()[1].first, "Saved Photos (3)");
}

TEST_F(PickerScreensTest, ContactsCountFollowsWhatArrives)
{
    // The fixture's contact count is read when the list loads and again on ContactsChangedNot.
    contacts = 2;
    open();
    const auto contactsRow = [&] {
        ui::TableView& table = *m_list->tableView();
        table.scrollToRowAtIndexPath({1, 0}, ui::TableViewScrollPosition::Middle, false);
        return table.cellForRowAtIndexPath({1, 0})->detailTextLabel()->text();
    };
    EXPECT_EQ(contactsRow(), "Contacts: 2");
    contacts = 5;
    NotificationCenter::defaultCenter().post(ContactsChangedNot);
    settle();
    EXPECT_EQ(contactsRow(), "Contacts: 5");
}

} // namespace
} // namespace orbisend

namespace orbisend {
namespace {

// Returns the first node whose role matches and whose name begins with name, or null; prefix
// matching lets a name carry more text after it, and the pointer stays valid only as long as nodes
// does.
const AccessibleNode* findNode(const std::vector<AccessibleNode>& nodes, QAccessible::Role role, std::string_view name)
{
    for (const AccessibleNode& node : nodes)
        if (node.role == role && node.name.starts_with(name))
            return &node;
    return nullptr;
}

TEST_F(PickerScreensTest, ScreenReaderFindsTheSourceListRowsAndTheGridTilesNamed)
{
    addPhotos(5);
    m_library.addVideo(Data(100, 1), "clip.mp4");
    open();
    // No control on the list lacks an accessible name.
    EXPECT_EQ(unnamedControls(*m_window), std::vector<std::string> {});
    const std::vector<AccessibleNode> list = accessibleNodes(*m_window);
    // Five photos and one video make six items in the saved photos.
    EXPECT_NE(findNode(list, QAccessible::ListItem, "Saved Photos (6)"), nullptr);
    EXPECT_NE(findNode(list, QAccessible::ListItem, "Camera"), nullptr);
    EXPECT_NE(findNode(list, QAccessible::Button, "Connect"), nullptr);

    openGrid();
    EXPECT_EQ(unnamedControls(*m_window), std::vector<std::string> {});
    // Tiles come in date order, then by name: the video's name sorts first.
    const auto& tiles = grid()->elcAssets();
    // Finds photo0's tile by name, since its index depends on the sort.
    const auto first = std::find_if(tiles.begin(), tiles.end(),
        [](const std::shared_ptr<ELCAsset>& tile) { return tile->asset()->fileName() == "photo0.png"; });
    ASSERT_NE(first, tiles.end());
    ui::Window::tapView(*tileView(static_cast<std::size_t>(first - tiles.begin())));
    settle(0.5);
    const std::vector<AccessibleNode> grid = accessibleNodes(*m_window);
    // Tiles are check boxes named by kind and file name; the tapped tile is checked.
    const AccessibleNode* tapped = findNode(grid, QAccessible::CheckBox, "Photo photo0.png");
    ASSERT_NE(tapped, nullptr);
    EXPECT_TRUE(tapped->state.checkable);
    EXPECT_TRUE(tapped->state.checked);
    const AccessibleNode* other = findNode(grid, QAccessible::CheckBox, "Photo photo1.png");
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->state.checked);
    EXPECT_NE(findNode(grid, QAccessible::CheckBox, "Video clip.mp4"), nullptr);
}

TEST_F(PickerScreensTest, KeyboardAloneReachesAndSelectsAGridTile)
{
    addPhotos(3);
    open();
    openGrid();
    ELCAsset& first = *grid()->elcAssets().at(0);
    ASSERT_FALSE(first.selected());
    // Tab walks the focus chain of the active window until it lands on a tile; Space then
    // selects that tile.
    QApplication::setActiveWindow(m_window->widget()->window());
    ELCAsset* focused = nullptr;
    // At most 40 presses; after each one, every tile that has a view is checked for focus.
    for (int press = 0; press < 40 && focused == nullptr; ++press) {
        m_window->pressKey(Qt::Key_Tab);
        settle(0.1);
        for (const auto& tile : grid()->elcAssets())
            if (tile->view() != nullptr && tile->view()->widget()->hasFocus())
                focused = tile.get();
    }
    // On failure, names the class of the widget holding focus.
    ASSERT_NE(focused, nullptr) << "Tab never reached a tile; the focus is on "
                                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                                : "nothing");
    // Space, sent with its text, selects the focused tile.
    m_window->pressKey(Qt::Key_Space, Qt::NoModifier, " ");
    settle(0.5);
    EXPECT_TRUE(focused->selected());
}

} // namespace
} // namespace orbisend
