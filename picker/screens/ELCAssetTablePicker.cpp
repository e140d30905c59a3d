/*
 * Drives the asset grid screen. It reads one asset group on a background work queue, wraps each
 * asset as a selectable tile, and hands the tiles to the main run loop, where they are appended
 * and shown through reused ELCAssetCell rows. The first batch is sized to fill a screen and later
 * ones are capped at batchSize; a refresh instead delivers everything at once, swaps the tile list
 * and selects again by URL. Selection lives in the tiles, and selectNot brings the toolbar's count
 * up to date after each change. A shared alive flag lets queued blocks see that the screen is
 * gone.
 */
#include "picker/screens/ELCAssetTablePicker.h"

#include <algorithm>
#include <utility>

#include "common/ApplicationNotifications.h"
#include "common/NotificationObjects.h"
#include "common/screens/ConnectionButton.h"
#include "common/screens/ScreenBackdrop.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "picker/screens/ELCAlbumPickerController.h"
#include "picker/screens/ELCAssetCell.h"
#include "picker/screens/ELCAssetView.h"
#include "picker/screens/KPPreviewController.h"
#include "platform/media/MovieDuration.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/MoviePlayerViewController.h"
#include "uikit/NavigationController.h"
#include "uikit/Window.h"

namespace orbisend {

namespace {

// Passed to the selection toolbar when it is installed.
const ui::Color accent = ui::Color::rgb255(46, 203, 243);

// After the first screen, tiles cross to the main thread in batches this large: few enough
// trips, and none long enough to hold up the loop.
constexpr std::size_t batchSize = 512;

ui::Window* window() { return ui::Window::mainWindow(); }

// Videos get the video type string and every other kind gets the photo one, alongside the asset's
// URL.
LibraryAssetRecord recordFor(const Asset& asset)
{
    return {std::string(asset.type() == AssetType::Video ? ALAssetTypeVideo : ALAssetTypePhoto), asset.url()};
}

} // namespace

ELCAssetTablePicker::ELCAssetTablePicker(ELCAlbumPickerController& parent, std::shared_ptr<AssetsGroup> assetGroup)
    : m_parent(parent)
    , m_assetGroup(std::move(assetGroup))
    , m_services(parent.services())
    , m_work(std::make_unique<WorkQueue>("picker.grid"))
{
    // Without a window, scale 1 is assumed.
    const double scale = window() != nullptr ? window()->scale() : 1.0;
    // A screen of scale 2 shows the plain thumbnail; others draw it in its frame.
    const ui::Image frame = scale >= 2 ? ui::Image() : ui::Image::named("frame");
    // This one loader is passed by reference into every cell the table creates, so it must outlive
    // all rows.
    m_thumbnails = std::make_unique<ThumbnailLoader>(ui::Size {ELCAssetView::side, ELCAssetView::side}, scale, frame);
}

ELCAssetTablePicker::~ELCAssetTablePicker()
{
    *m_alive = false;
    // Observers go first so no notification reaches a screen that is being torn down.
    m_observers.clear();
    // The enumeration stops before the tiles and services it uses go.
    m_work.reset();
    // The rows' tile views use the tiles and the thumbnail loader: they go before them, not
    // with the screen's view after this.
    if (m_tableView != nullptr) {
        // Clearing the data source and delegate before removing the table keeps it from calling
        // back into this picker.
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
        // takeFromSuperview hands back the table, and resetting it destroys the table and its
        // cells here.
        m_tableView->takeFromSuperview().reset();
        m_tableView = nullptr;
    }
}

int ELCAssetTablePicker::tilesPerRow()
{
    const ui::Window* shown = window();
    return shown != nullptr && shown->isPad() ? 9 : 4;
}

void ELCAssetTablePicker::viewDidLoad()
{
    ViewController::viewDidLoad();
    const ui::Rect bounds = view()->bounds();
    // The table is held only as a raw pointer; the view hierarchy keeps it once it is added below.
    m_tableView = new ui::TableView(bounds);
    m_tableView->setAutoresizingMask(ui::FlexibleSize);
    setBackdrop(*m_tableView);
    // Row selection is off because selection belongs to each tile, not to a whole row.
    m_tableView->setAllowsSelection(false);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    view()->addSubview(m_tableView);

    addSwipeBack(*this, *view());

    // The title stays "Loading..." until tilesMade receives the last batch.
    setTitle(localized("Loading..."));
    if (window() != nullptr)
        window()->setNetworkActivityIndicatorVisible(true);
    preparePhotos();

    if (ui::NavigationController* navigation = navigationController())
        navigation->toolbar()->setBarStyle(ui::BarStyle::Black);
    // The toolbar's three callbacks run doneAction, selectAll and deselectAll.
    m_selection.install(*this, accent, {[this] { doneAction(); }, [this] { selectAll(); }, [this] { deselectAll(); }});

    NotificationCenter& center = *m_services.center;
    m_observers.emplace_back(center, std::string(StateNot),
        [this](const Notification& note) { bluetoothDidChanged(peerStateOf(note.object)); });
    m_observers.emplace_back(center, std::string(selectedNot), [this](const Notification&) { selectNot(); });
    // m_connected is reset, then the parent's current state is posted so the StateNot observer
    // registered above can set the connection button.
    m_connected = false;
    center.post(StateNot, stateNotObject(m_parent.bluetoothState()), this);
}

void ELCAssetTablePicker::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Brings the toolbar count up to date, since tiles may have changed while another screen was
    // on top.
    selectNot();
}

void ELCAssetTablePicker::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (ui::NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(false, true);
    // Control-A selects all only while this screen is showing; viewWillDisappear removes the
    // handler.
    if (ui::Window* window = view()->window())
        window->setControlKeyHandler('a', [this] { selectAll(); });
}

void ELCAssetTablePicker::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    if (ui::NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(true, true);
    if (ui::Window* window = view()->window())
        window->setControlKeyHandler('a', {});
}

void ELCAssetTablePicker::refresh(std::shared_ptr<AssetsGroup> assetGroup)
{
    m_assetGroup = std::move(assetGroup);
    // While a read is running, a second one is not started; the flag reruns the refresh
    // afterwards, and m_assetGroup is already the newest group.
    if (m_enumerating) {
        m_refreshAgain = true;
        return;
    }
    // Selection is kept by URL because the refresh builds new tile objects.
    std::set<std::string> selected;
    for (const auto& tile : m_elcAssets)
        if (tile->selected())
            selected.insert(tile->asset()->url());
    // Once m_keptSelection is set, preparePhotos delivers the new tiles in one hand-off and
    // tilesMade swaps the list instead of appending.
    m_keptSelection = std::move(selected);
    preparePhotos();
}

void ELCAssetTablePicker::preparePhotos()
{
    m_enumerating = true;
    const std::weak_ptr<bool> alive = m_alive;
    // A refresh hands its tiles over at once: the grid keeps the old ones on screen till then.
    const bool wholeAtOnce = m_keptSelection.has_value();
    // The group is captured by value, so a refresh that replaces m_assetGroup does not change the
    // group this pass reads.
    m_work->async([this, alive, group = m_assetGroup, wholeAtOnce] {
        Log::write("enumerating photos");
        const std::vector<std::shared_ptr<Asset>> assets = group->assets(AssetsFilter::All);
        std::vector<std::shared_ptr<ELCAsset>> batch;
        std::size_t handed = 0;
        // Tiles are made here but appended on the main thread, where the table reads them.
        auto hand = [&](bool last) {
            // Counted before the move below empties the batch's contents.
            handed += batch.size();
            // A moved-from vector is valid but unspecified, hence the clear afterwards.
            RunLoop::main().post([this, alive, tiles = std::move(batch), last]() mutable {
                if (!alive.expired())
                    tilesMade(std::move(tiles), last);
            });
            batch.clear();
        };
        for (const std::shared_ptr<Asset>& asset : assets) {
            // Stops making tiles once the screen has been destroyed.
            if (alive.expired())
                return;
            std::string duration;
            if (asset->type() == AssetType::Video) {
                // A video whose length cannot be read gets empty duration text.
                if (const std::optional<double> seconds = movieDuration(asset->filePath()))
                    duration = formattedMovieDuration(*seconds);
            }
            auto tile = std::make_shared<ELCAsset>(asset, std::move(duration), m_services);
            tile->setDelegate(this);
            batch.push_back(std::move(tile));
            // With 61 and 512, the first batch is handed over at 61 tiles, then every 512 after
            // that (at 573, 1085, and so on).
            const std::size_t wanted = handed < firstScreenTiles ? firstScreenTiles - handed : batchSize;
            if (!wholeAtOnce && batch.size() >= wanted)
                hand(false);
        }
        Log::write("done enumerating photos");
        // Runs unless the screen went away; this last hand-off may be empty, but it still carries
        // last = true so tilesMade finishes the load.
        hand(true);
    });
}

void ELCAssetTablePicker::tilesMade(std::vector<std::shared_ptr<ELCAsset>> tiles, bool last)
{
    // The refresh path: the batch is the whole group, so the list is replaced rather than
    // extended.
    if (m_keptSelection) {
        for (const auto& tile : tiles)
            if (m_keptSelection->contains(tile->asset()->url()))
                tile->setSelected(true);
        m_keptSelection.reset();
        std::vector<std::shared_ptr<ELCAsset>> previous = std::exchange(m_elcAssets, std::move(tiles));
        m_enumerating = false;
        m_tableView->reloadData();
        // Rows drawn before the reload may still point at the old tiles until the loop comes round.
        RunLoop::main().post([previous = std::move(previous)] {});
        selectNot();
        // A change that arrived during this read starts another refresh now, which keeps the
        // current selection by URL.
        if (std::exchange(m_refreshAgain, false))
            refresh(m_assetGroup);
        return;
    }
    m_elcAssets.insert(m_elcAssets.end(), std::make_move_iterator(tiles.begin()), std::make_move_iterator(tiles.end()));
    // The first reload waits for a screen's worth of tiles; numberOfRowsInSection already counts
    // every row from the group, so later rows show empty until filled.
    if (!m_firstReloadDone && m_elcAssets.size() >= firstScreenTiles) {
        m_firstReloadDone = true;
        m_tableView->reloadData();
    } else if (!last) {
        // Rows already on screen whose tiles just arrived.
        for (ui::TableViewCell* cell : m_tableView->visibleCells()) {
            auto* row = dynamic_cast<ELCAssetCell*>(cell);
            const std::optional<ui::IndexPath> path = m_tableView->indexPathForCell(*cell);
            // Only rows that are not yet full are refilled; a full row already shows all of its
            // tiles.
            if (row != nullptr && path && row->rowAssets().size() < static_cast<std::size_t>(tilesPerRow()))
                row->setAssets(assetsForIndexPath(*path));
        }
    }
    // Batches in between stop here. The final one reloads everything so partly filled rows pick up
    // their tiles.
    if (!last)
        return;
    m_enumerating = false;
    m_tableView->reloadData();
    setTitle(localized("Select Photo"));
    if (window() != nullptr)
        window()->setNetworkActivityIndicatorVisible(false);
    selectNot();
    if (std::exchange(m_refreshAgain, false))
        refresh(m_assetGroup);
}

// Row r covers tiles r * perRow up to (r + 1) * perRow, cut off at the tiles made so far: with 4
// per row and 10 tiles, row 2 gets 8 and 9 and row 3 gets none. A negative row is treated as row
// 0.
std::vector<ELCAsset*> ELCAssetTablePicker::assetsForIndexPath(ui::IndexPath indexPath) const
{
    std::vector<ELCAsset*> row;
    const std::size_t perRow = static_cast<std::size_t>(tilesPerRow());
    const std::size_t first = static_cast<std::size_t>(std::max(0, indexPath.row)) * perRow;
    for (std::size_t index = first; index < first + perRow && index < m_elcAssets.size(); ++index)
        row.push_back(m_elcAssets[index].get());
    return row;
}

int ELCAssetTablePicker::numberOfRowsInSection(ui::TableView&, int)
{
    // From the group's count, so rows whose tiles are still being made show empty.
    const std::size_t count = m_assetGroup->numberOfAssets(AssetsFilter::All);
    const std::size_t perRow = static_cast<std::size_t>(tilesPerRow());
    // Rounds up: 10 assets at 4 per row give (10 + 3) / 4 = 3 rows.
    return static_cast<int>((count + perRow - 1) / perRow);
}

ui::TableViewCell* ELCAssetTablePicker::cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    // A reused cell keeps the column count it was built with.
    auto* cell = dynamic_cast<ELCAssetCell*>(tableView.dequeueReusableCellWithIdentifier("Cell"));
    if (cell == nullptr)
        cell = new ELCAssetCell(tilesPerRow(), *m_thumbnails);
    cell->setAssets(assetsForIndexPath(indexPath));
    return cell;
}

int ELCAssetTablePicker::totalSelectedAssets() const
{
    return static_cast<int>(
        std::count_if(m_elcAssets.begin(), m_elcAssets.end(), [](const auto& tile) { return tile->selected(); }));
}

// Called after every selection change, so the toolbar shows the selected count out of all tiles
// made so far.
void ELCAssetTablePicker::selectNot()
{
    m_selection.update(totalSelectedAssets(), static_cast<int>(m_elcAssets.size()));
}

void ELCAssetTablePicker::selectAll()
{
    // Only tiles whose state differs are touched.
    for (const auto& tile : m_elcAssets)
        if (!tile->selected())
            tile->setSelected(true);
    selectNot();
}

void ELCAssetTablePicker::deselectAll()
{
    for (const auto& tile : m_elcAssets)
        if (tile->selected())
            tile->setSelected(false);
    selectNot();
}

void ELCAssetTablePicker::doneAction()
{
    std::vector<LibraryAssetRecord> selected;
    for (const auto& tile : m_elcAssets)
        if (tile->selected())
            selected.push_back(recordFor(*tile->asset()));
    // The selected records go to the parent in grid order; an empty list is passed on as it is.
    m_parent.selectedAssets(selected);
}

void ELCAssetTablePicker::previewMe(ELCAsset& tile)
{
    const std::shared_ptr<Asset> asset = tile.asset();
    // A video plays straight away; only photos are decoded for the preview.
    if (asset->type() == AssetType::Video) {
        auto player = std::make_shared<ui::MoviePlayerViewController>(m_services.makeMoviePlayer(), asset->filePath());
        presentViewController(player, true);
        return;
    }
    // Decoding the photo takes a moment: off the main thread, then the preview.
    const std::weak_ptr<bool> alive = m_alive;
    // Both images are decoded on the work queue, and the main loop builds the preview only if the
    // screen still exists.
    m_work->async([this, alive, asset] {
        Image image = asset->fullScreenImage();
        Image thumb = asset->thumbnail();
        RunLoop::main().post([this, alive, asset, image = std::move(image), thumb = std::move(thumb)]() mutable {
            if (alive.expired())
                return;
            auto preview = std::make_shared<KPPreviewController>(std::move(image), std::move(thumb), m_services);
            // The preview's Send action reaches the parent through this pointer.
            preview->setParent(&m_parent);
            preview->setAsset(asset);
            if (ui::NavigationController* navigation = navigationController())
                navigation->pushViewController(preview, true);
        });
    });
}

void ELCAssetTablePicker::bluetoothDidChanged(PeerState state)
{
    // m_connected keeps what showConnectionButton returns; the button's action cancels the whole
    // picker.
    m_connected = showConnectionButton(navigationItem(), state, [this] { m_parent.cancelImagePicker(); });
}

} // namespace orbisend
