/*
 * Builds an album's photo grid. Pages of the album listing are requested from the Graph API, or
 * read from the cache when the album has no id or a request fails, then parsed on the shared work
 * queue and turned into KPPhotoView tiles kept in m_photos. One notification observer routes each
 * finished download to the tiles that registered for its url through tileServices, and rows of
 * tilesPerRow tiles feed KPPhotosCell. Download priorities follow the visible rows, are
 * rescheduled after a scroll pause, and rise for selected photos while "Send" waits for files.
 * Queued closures hold a weak copy of m_alive and do nothing once it has expired.
 */
#include "social/screens/KPPhotosController.h"

#include <algorithm>
#include <mutex>

#include "common/ApplicationNotifications.h"
#include "common/NotificationObjects.h"
#include "common/screens/ConnectionButton.h"
#include "common/screens/ScreenBackdrop.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/WorkQueue.h"
#include "social/FBRequest.h"
#include "social/KPCacheCatalog.h"
#include "social/KPDownloadManager.h"
#include "social/screens/KPAlbum.h"
#include "social/screens/KPPhotosCell.h"
#include "uikit/Button.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/ImageView.h"
#include "uikit/MBProgressHUD.h"
#include "uikit/NavigationController.h"
#include "uikit/Window.h"

namespace orbisend {

namespace {

// The tint passed to the selection toolbar.
const ui::Color accent = ui::Color::rgb255(46, 203, 243);
// Priority scale: selected photos during a wait 0.5, visible rows 0.2, the rest 0.05, above a new
// tile's starting 0.01.
constexpr float visiblePriority = 0.2f;
constexpr float otherPriority = 0.05f;
constexpr float selectedPriority = 0.5f;
constexpr double pullHeight = 60;
// Seconds without a change in visible rows before priorities are redone.
constexpr double scrollPause = 0.15;

void showNetworkActivity(bool visible)
{
    if (ui::Window* window = ui::Window::mainWindow())
        window->setNetworkActivityIndicatorVisible(visible);
}

double screenScale()
{
    const ui::Window* window = ui::Window::mainWindow();
    return window != nullptr ? window->scale() : 1.0;
}

} // namespace

std::shared_ptr<WorkQueue> KPPhotosController::sharedWorkQueue()
{
    // Lives while a grid does: the last one to go joins its thread.
    static std::mutex mutex;
    // Held weakly, so this static never keeps the queue alive by itself.
    static std::weak_ptr<WorkQueue> shared;
    const std::lock_guard lock(mutex);
    std::shared_ptr<WorkQueue> queue = shared.lock();
    if (!queue) {
        queue = std::make_shared<WorkQueue>("social.photos");
        shared = queue;
    }
    return queue;
}

int KPPhotosController::pageSizeFor(std::int64_t count, std::int64_t loaded)
{
    // A full page while more than a page lies beyond what is loaded, else what is left, never
    // below zero: count 60 and loaded 50 give 10 whenever pageSize is 10 or more.
    if (loaded + pageSize < count)
        return pageSize;
    return static_cast<int>(std::max<std::int64_t>(0, count - loaded));
}

int KPPhotosController::tilesPerRow()
{
    const ui::Window* window = ui::Window::mainWindow();
    return window != nullptr && window->isPad() ? 9 : 4;
}

KPPhotosController::KPPhotosController(const KPAlbum& album, PhotoGridHost& parent)
    : m_parent(parent)
    , m_albumName(album.name())
    , m_albumCount(album.count())
    , m_userInfo(album.userInfo())
    , m_queue(sharedWorkQueue())
{ }

KPPhotosController::~KPPhotosController()
{
    *m_alive = false;
    // Observers go first, so no notification reaches the controller while it is torn down.
    m_observers.clear();
    if (m_request)
        m_request->cancel();
    // The downloads go on for the cache, behind whatever the next screen shows.
    for (const auto& tile : m_photos) {
        // Tiles can outlive the controller, so their delegate pointer is cleared.
        tile->setDelegate(nullptr);
        tile->setPriority(otherPriority);
    }
    if (m_loadingAlert != nullptr)
        m_loadingAlert->hide(false);
    m_pullToRefreshManager_.reset();
    if (m_tableView != nullptr) {
        // The table callbacks capture this, so they are cleared before the table is removed and
        // destroyed.
        m_tableView->onScroll = nullptr;
        m_tableView->onEndDragging = nullptr;
        m_tableView->onWheelPastEnd = nullptr;
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
        m_tableView->takeFromSuperview().reset();
        m_tableView = nullptr;
    }
}

KPPhotoView::Services KPPhotosController::tileServices()
{
    // The closure captures this but uses it only while its weak copy of m_alive has not expired.
    const std::weak_ptr<bool> alive = m_alive;
    return {m_parent.soundPlayer(), &m_parent.notificationCenter(), m_queue, screenScale(),
        [this, alive](const std::string& url, const std::shared_ptr<KPPhotoView>& tile) {
            if (!alive.expired())
                m_waitingTiles[url].push_back(tile);
        }};
}

void KPPhotosController::viewDidLoad()
{
    ViewController::viewDidLoad();
    const ui::Rect bounds = view()->bounds();
    m_tableView = new ui::TableView(bounds);
    m_tableView->setAutoresizingMask(ui::FlexibleSize);
    setBackdrop(*m_tableView);
    m_tableView->setAllowsSelection(false);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    view()->addSubview(m_tableView);
    addSwipeBack(*this, *view());

    // The manager must exist before sendRequest, which uses it on the offline path.
    m_pullToRefreshManager_ = std::make_unique<ui::MNMBottomPullToRefreshManager>(pullHeight, m_tableView, this);
    m_tableView->onScroll = [this](ui::ScrollView&) {
        m_pullToRefreshManager_->tableViewScrolled();
        // Every scroll checks for changed visible rows; the rescheduling itself waits for a pause.
        rowsMoved();
    };
    m_tableView->onEndDragging = [this](ui::ScrollView&, bool) { m_pullToRefreshManager_->tableViewReleased(); };
    m_tableView->onWheelPastEnd = [this](ui::ScrollView&) { m_pullToRefreshManager_->tableViewWheeledPastEnd(); };
    sendRequest();

    if (ui::NavigationController* navigation = navigationController())
        navigation->toolbar()->setBarStyle(ui::BarStyle::Black);
    // The toolbar's three actions: send, select all, deselect all.
    m_selection.install(*this, accent, {[this] { doneAction(); }, [this] { selectAll(); }, [this] { deselectAll(); }});

    NotificationCenter& center = m_parent.notificationCenter();
    m_observers.emplace_back(center, std::string(StateNot),
        [this](const Notification& note) { bluetoothDidChanged(peerStateOf(note.object)); });
    m_observers.emplace_back(center, std::string(selectedNot), [this](const Notification&) { selectNot(); });
    // One observer for every tile: a notice per tile would make each download's end cost as
    // much as the album has photos.
    m_observers.emplace_back(center, std::string(kDidFinishDownloadFileNotification), [this](const Notification& note) {
        // Only finished downloads are forwarded; for any other status the tiles stay registered.
        if (note.object["status"].toInteger() == static_cast<int>(KPDownloadStatus::Finished))
            downloadFinished(note.object["url"].toString(), note.object["file_path"].toString());
    });
    m_connected = false;
    // Posts the current Bluetooth state so the StateNot observer above can set the connection
    // button from it.
    center.post(StateNot, stateNotObject(m_parent.bluetoothState()), this);
}

void KPPhotosController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Refreshes the toolbar's selected and total counts when the grid comes back on screen.
    selectNot();
}

void KPPhotosController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (ui::NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(false, true);
    if (m_pullToRefreshManager_)
        m_pullToRefreshManager_->relocatePullToRefreshView();
}

void KPPhotosController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    if (ui::NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(true, true);
}

void KPPhotosController::waitForWork() { m_queue->waitUntilIdle(); }

void KPPhotosController::sendRequest()
{
    // The same size is used for the limit and later to advance m_photosLoaded.
    const int size = pageSizeFor(m_albumCount, m_photosLoaded);
    showNetworkActivity(true);
    setTitle(localized("Loading..."));
    // An album known only from the cache has no id to ask for.
    if (!m_userInfo) {
        m_pullToRefreshManager_->setPullToRefreshViewVisible(false);
        preparePhotosOfflineFromAlbum(m_albumName);
        return;
    }
    // Asks for size photos starting at m_photosLoaded: after a first page of 25 the next starts at
    // offset 25.
    const std::string path = stringWithFormat("%@/photos?limit=%d&offset=%d",
        {m_userInfo->id, static_cast<std::int64_t>(size), static_cast<std::int64_t>(m_photosLoaded)});
    const std::weak_ptr<bool> alive = m_alive;
    m_request = FBRequest::requestForGraphPath(path).startWithCompletionHandler(
        [this, alive, size](FBRequestConnection&, const Value& result, const FBError* error) {
            if (alive.expired())
                return;
            // Cleared first, so the destructor does not cancel a request that has already
            // answered.
            m_request.reset();
            if (error != nullptr) {
                Log::write("error: %s", error->description().c_str());
                m_pullToRefreshManager_->setPullToRefreshViewVisible(false);
                // A failed request falls back to the album's cached photos.
                preparePhotosOfflineFromAlbum(m_albumName);
                return;
            }
            // Without a data array nothing is loaded and m_photosLoaded does not advance.
            if (FBGraphDataArray(result) == nullptr)
                return;
            // Pages are read one at a time, in the order they came, on the shared queue.
            m_queue->async([this, alive, result] {
                std::vector<FBGraphPhoto> photos
                    = FBGraphPhoto::photosFrom(result).value_or(std::vector<FBGraphPhoto> {});
                RunLoop::main().post([this, alive, photos = std::move(photos)]() mutable {
                    if (!alive.expired())
                        preparePhotosFromArray(std::move(photos));
                });
            });
            // Advanced when the response arrives, before parsing ends, so a pull during parsing
            // asks for the following offset.
            m_photosLoaded += size;
            if (m_photosLoaded >= m_albumCount)
                m_pullToRefreshManager_->setPullToRefreshViewVisible(false);
        });
}

void KPPhotosController::preparePhotosFromArray(std::vector<FBGraphPhoto> photos)
{
    const KPPhotoView::Services services = tileServices();
    for (FBGraphPhoto& photo : photos) {
        // A photo listed without a small picture shows its full-size one.
        if (photo.picture.empty())
            photo.picture = photo.source;
        KPPhotoInfo info {
            m_albumName, std::move(photo.picture), std::move(photo.source), photo.name.empty() ? photo.id : photo.name};
        auto tile = std::make_shared<KPPhotoView>(std::move(info), services);
        tile->setDelegate(this);
        // load runs after make_shared, since it calls shared_from_this.
        tile->load(false);
        // otherPriority replaces the tile's starting priority; visible rows are raised just below.
        tile->setPriority(otherPriority);
        m_photos.push_back(std::move(tile));
    }
    pageShown();
    if (m_photosLoaded >= m_albumCount)
        m_pullToRefreshManager_->setPullToRefreshViewVisible(false);
    changeDownloadPhotosPriorityVisibleForIndexPaths();
    // Called after all priorities are set, so the manager picks up the new order.
    KPDownloadManager::defaultManager().prepareForSimultantDownloads();
}

void KPPhotosController::preparePhotosOfflineFromAlbum(const std::string& albumName)
{
    const std::vector<KPCacheCatalog::Photo> cached
        = KPCacheCatalog::photos(KPDownloadManager::defaultManager().cache(), albumName);
    const KPPhotoView::Services services = tileServices();
    // The offline listing replaces any tiles loaded before.
    m_photos.clear();
    int number = 0;
    for (const KPCacheCatalog::Photo& photo : cached) {
        // Cached photos are labelled by album name and a count from 1, e.g. "Trip 1", "Trip 2".
        KPPhotoInfo info {albumName, photo.picture, photo.source, stringWithFormat("%@ %d", {albumName, ++number})};
        auto tile = std::make_shared<KPPhotoView>(std::move(info), services);
        tile->setDelegate(this);
        // Cached tiles start no downloads and so get no priority.
        tile->load(true);
        m_photos.push_back(std::move(tile));
    }
    pageShown();
}

void KPPhotosController::pageShown()
{
    // The table reloads before the pull manager is told, so the pull view is placed after the new
    // content.
    m_tableView->reloadData();
    m_pullToRefreshManager_->tableViewReloadFinished();
    m_pullToRefreshManager_->relocatePullToRefreshView();
    setTitle(m_albumName);
    showNetworkActivity(false);
    selectNot();
}

void KPPhotosController::bottomPullToRefreshTriggered(ui::MNMBottomPullToRefreshManager&) { sendRequest(); }

void KPPhotosController::downloadFinished(const std::string& url, const std::string& filePath)
{
    const auto found = m_waitingTiles.find(url);
    if (found == m_waitingTiles.end())
        return;
    // The entry is moved out and erased before the tiles are called, so a registration made during
    // a call goes into a new entry instead of the vector being walked.
    const std::vector<std::weak_ptr<KPPhotoView>> tiles = std::move(found->second);
    m_waitingTiles.erase(found);
    for (const auto& weak : tiles)
        if (const auto tile = weak.lock())
            tile->finishDownloading(url, filePath);
}

std::vector<KPPhotoView*> KPPhotosController::photosForIndexPath(ui::IndexPath indexPath) const
{
    std::vector<KPPhotoView*> row;
    const std::size_t perRow = static_cast<std::size_t>(tilesPerRow());
    // Row 2 with 4 per row covers photos 8 to 11, stopping early at the end of m_photos.
    const std::size_t first = static_cast<std::size_t>(std::max(0, indexPath.row)) * perRow;
    for (std::size_t index = first; index < first + perRow && index < m_photos.size(); ++index)
        row.push_back(m_photos[index].get());
    return row;
}

int KPPhotosController::numberOfRowsInSection(ui::TableView&, int)
{
    const std::size_t perRow = static_cast<std::size_t>(tilesPerRow());
    // Rounds up: 10 photos at 4 per row give 3 rows.
    return static_cast<int>((m_photos.size() + perRow - 1) / perRow);
}

ui::TableViewCell* KPPhotosController::cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    // A reused cell that is not a KPPhotosCell casts to null and a new cell is made.
    auto* cell = dynamic_cast<KPPhotosCell*>(tableView.dequeueReusableCellWithIdentifier("Cell"));
    if (cell == nullptr)
        cell = new KPPhotosCell(tilesPerRow(), "Cell");
    cell->setPhotos(photosForIndexPath(indexPath));
    return cell;
}

std::optional<SocialPhotoRecord> KPPhotosController::infoForPhotoView(const KPPhotoView& photoView) const
{
    // No record until the tile has both its thumbnail and full-size file.
    if (!photoView.hasBothFiles())
        return std::nullopt;
    return SocialPhotoRecord {photoView.thumbImage(), photoView.originalImagePath()};
}

void KPPhotosController::doneAction()
{
    std::vector<SocialPhotoRecord> records;
    bool missing = false;
    for (const auto& tile : m_photos) {
        if (!tile->selected())
            continue;
        if (std::optional<SocialPhotoRecord> record = infoForPhotoView(*tile))
            records.push_back(std::move(*record));
        else
            missing = true;
    }
    // Any selected photo still missing a file starts the wait; finishLoadPhotos calls doneAction
    // again each time a tile reports.
    if (missing) {
        resumeDownloadOnlyForSelectedPhotos();
        loading(true);
        return;
    }
    loading(false);
    m_parent.selectedImagesWithInfo(records);
}

void KPPhotosController::loading(bool on)
{
    m_waiting = on;
    showNetworkActivity(on);
    if (!on) {
        if (m_loadingAlert != nullptr)
            m_loadingAlert->hide(true);
        m_loadingAlert = nullptr;
        return;
    }
    // Only one display at a time; repeated calls while waiting leave it as it is.
    if (m_loadingAlert != nullptr)
        return;
    ui::NavigationController* navigation = navigationController();
    ui::View* over = navigation != nullptr ? navigation->view() : view();
    m_loadingAlert = ui::MBProgressHUD::showHUDAddedTo(over, true);
    m_loadingAlert->setLabelText(localized("Downloading photos..."));
    // The display covers the whole picker: its own button is the way out of the wait.
    auto* cancel = new ui::Button(ui::ButtonType::RoundedRect, {0, 0, 120, 36});
    cancel->setTitle(localized("Cancel"));
    const ui::Rect box = m_loadingAlert->boxFrame();
    const ui::Rect area = m_loadingAlert->bounds();
    // Centred across, 12 points below the lower of the box's bottom and 60 points under the
    // middle.
    cancel->setFrame({(area.width - 120) / 2, std::max(box.maxY(), area.height / 2 + 60) + 12, 120, 36});
    cancel->setAutoresizingMask(ui::FlexibleMargins);
    cancel->addTarget(ui::TouchUpInside, [this](ui::Control&) { cancelLoading(); });
    m_loadingAlert->addSubview(cancel);
}

void KPPhotosController::cancelLoading()
{
    if (!m_waiting)
        return;
    loading(false);
    // The selected photos keep downloading, ahead of the rest, for the next "Send".
}

void KPPhotosController::finishLoadPhotos(KPPhotoView&)
{
    // Reports outside a wait for "Send" are ignored.
    if (m_waiting)
        doneAction();
}

void KPPhotosController::previewMe(KPPhotoView& photoView)
{
    const std::string path = photoView.originalImagePath();
    // The thumbnail is copied on the main thread; the preview falls back to it when there is no
    // path or the decode fails.
    Image thumb = photoView.thumbImage();
    const std::weak_ptr<bool> alive = m_alive;
    // The full-size photo takes a moment to decode: off the main thread, then the preview.
    m_queue->async([this, alive, path, thumb = std::move(thumb)]() mutable {
        Image image = thumb;
        if (!path.empty()) {
            if (Result<Image> decoded = decodeImageFile(path))
                image = std::move(*decoded);
        }
        RunLoop::main().post([this, alive, image = std::move(image), thumb = std::move(thumb)]() mutable {
            if (alive.expired())
                return;
            auto preview = m_parent.makePreview(std::move(image), std::move(thumb));
            if (ui::NavigationController* navigation = navigationController())
                navigation->pushViewController(preview, true);
        });
    });
}

int KPPhotosController::totalSelectedPhotos() const
{
    return static_cast<int>(std::ranges::count_if(m_photos, [](const auto& tile) { return tile->selected(); }));
}

// Updates the toolbar with the number selected out of all tiles.
void KPPhotosController::selectNot() { m_selection.update(totalSelectedPhotos(), static_cast<int>(m_photos.size())); }

void KPPhotosController::selectAll()
{
    for (const auto& tile : m_photos)
        if (!tile->selected())
            tile->setSelected(true);
    selectNot();
}

void KPPhotosController::deselectAll()
{
    for (const auto& tile : m_photos)
        if (tile->selected())
            tile->setSelected(false);
    selectNot();
}

void KPPhotosController::setPriority(float priority, KPPhotoView& forPhotoView) { forPhotoView.setPriority(priority); }

void KPPhotosController::changeDownloadPhotosPriorityVisibleForIndexPaths()
{
    std::set<int> visible;
    // Without a table no row counts as visible and every tile gets otherPriority.
    if (m_tableView != nullptr)
        for (const ui::IndexPath& path : m_tableView->indexPathsForVisibleRows())
            visible.insert(path.row);
    const std::size_t perRow = static_cast<std::size_t>(tilesPerRow());
    for (std::size_t index = 0; index < m_photos.size(); ++index)
        setPriority(
            visible.contains(static_cast<int>(index / perRow)) ? visiblePriority : otherPriority, *m_photos[index]);
    // Kept so rowsMoved can tell whether the visible rows changed.
    m_visibleRows = std::move(visible);
}

void KPPhotosController::resumeDownloadOnlyForSelectedPhotos()
{
    // Priorities are first reset by visibility, then selected tiles are raised above all of them.
    changeDownloadPhotosPriorityVisibleForIndexPaths();
    for (const auto& tile : m_photos)
        if (tile->selected())
            setPriority(selectedPriority, *tile);
    KPDownloadManager::defaultManager().prepareForSimultantDownloads();
}

// A row left the screen or came onto it: what shows now downloads first. While the grid is
// being scrolled the new order waits for a pause: pausing and starting a download at every row
// cost a few milliseconds a step, and the rows passed by are not the ones looked at.
void KPPhotosController::rowsMoved()
{
    std::set<int> visible;
    for (const ui::IndexPath& path : m_tableView->indexPathsForVisibleRows())
        visible.insert(path.row);
    // An unchanged set returns at once, so most scroll steps cost only the visible-row query.
    if (visible == m_visibleRows)
        return;
    m_visibleRows = std::move(visible);
    const std::weak_ptr<bool> alive = m_alive;
    // Fires once, scrollPause (0.15 seconds) after the visible rows changed.
    m_priorityTimer = Timer::once(RunLoop::main(), scrollPause, [this, alive] {
        if (!alive.expired())
            reschedule();
    });
}

void KPPhotosController::reschedule()
{
    // During a wait for "Send" the selected photos stay ahead of the visible ones.
    if (m_waiting) {
        resumeDownloadOnlyForSelectedPhotos();
        return;
    }
    changeDownloadPhotosPriorityVisibleForIndexPaths();
    KPDownloadManager::defaultManager().prepareForSimultantDownloads();
}

void KPPhotosController::bluetoothDidChanged(PeerState state)
{
    // m_connected takes what showConnectionButton returns; the button's action cancels the picker.
    m_connected = showConnectionButton(navigationItem(), state, [this] { m_parent.cancelImagePicker(); });
}

} // namespace orbisend
