/*
 * Drives the albums list. viewDidLoad builds the table and watches the session open and close
 * notifications to switch between the Login and Logout buttons. Depending on the session, it then
 * loads the albums, asks for user_photos or opens a session. reloadAlbums() fetches me/albums and
 * turns each graph album into a KPAlbum whose cover URL is built from the graph URL, the album id
 * and the access token. A failed fetch falls back to the albums the download cache lists. Covers
 * download one at a time, with the rows on screen first, and callbacks check m_alive so they do
 * nothing after destruction.
 */
#include "social/screens/KPAlbumsController.h"

#include "common/screens/ScreenBackdrop.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "social/FBRequest.h"
#include "social/KPCacheCatalog.h"
#include "social/KPDownloadManager.h"
#include "social/screens/KPPhotosController.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/ImageView.h"
#include "uikit/MBAlertView.h"
#include "uikit/NavigationController.h"
#include "uikit/Window.h"

namespace orbisend {

namespace {

const ui::Color accent = ui::Color::rgb255(46, 203, 243);
// Rows on screen rank above the other covers, which rank above the covers of a screen that has
// been left.
constexpr float visibleCoverPriority = 0.2f;
constexpr float coverPriority = 0.05f;
constexpr float leftCoverPriority = 0.04f;
// Needed both to list the albums and to open their photos online.
const std::vector<std::string> readPermissions {"user_photos"};

// Returns false when there is no main window.
bool isPad()
{
    const ui::Window* window = ui::Window::mainWindow();
    return window != nullptr && window->isPad();
}

void showNetworkActivity(bool visible)
{
    if (ui::Window* window = ui::Window::mainWindow())
        window->setNetworkActivityIndicatorVisible(visible);
}

// Called each time a session opens or is reauthorized; it does nothing.
void prefetch(FBSession&)
{
    // The friend cache has no use here: nothing is prefetched beyond what the session holds.
}

} // namespace

KPAlbumsController::KPAlbumsController(PhotoGridHost& parent)
    : m_parent(parent)
{ }

// Observers are removed, and the table's scroll handler, data source and delegate are cleared,
// because they capture or point to this object.
KPAlbumsController::~KPAlbumsController()
{
    *m_alive = false;
    m_observers.clear();
    if (m_request)
        m_request->cancel();
    if (m_tableView != nullptr) {
        m_tableView->onScroll = nullptr;
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
}

void KPAlbumsController::viewDidLoad()
{
    ViewController::viewDidLoad();
    const ui::Rect bounds = view()->bounds();
    m_tableView = new ui::TableView(bounds);
    m_tableView->setAutoresizingMask(ui::FlexibleSize);
    setBackdrop(*m_tableView);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    m_tableView->onScroll = [this](ui::ScrollView&) { rowsMoved(); };
    view()->addSubview(m_tableView);
    addSwipeBack(*this, *view());
    setTitle(localized("FB Albums"));

    // Only one cover downloads at a time, so the priorities decide which one comes next.
    KPDownloadManager::defaultManager().setSimultantDownloads(1);
    NotificationCenter& center = m_parent.notificationCenter();
    m_observers.emplace_back(center, std::string(FBSessionDidBecomeOpenActiveSessionNotification),
        [this](const Notification&) { changedStatus(); });
    m_observers.emplace_back(center, std::string(FBSessionDidBecomeClosedActiveSessionNotification),
        [this](const Notification&) { changedStatus(); });
    // There are three starting paths. An open session with user_photos loads the albums, and an
    // open session without it asks for it again. A closed session is opened with false as the
    // second argument (login() passes true), and the returned value decides whether Logout or
    // Login shows.
    bool open = FBSession::activeSession()->isOpen();
    if (open) {
        if (!FBSession::activeSession()->hasPermission("user_photos"))
            reauthorize();
        else
            reloadAlbums();
    } else {
        open = FBSession::openActiveSessionWithReadPermissions(readPermissions, false, openHandler());
    }
    showLoginButton(open);
}

// Wraps sessionStateChanged() so that session callbacks arriving after destruction are dropped.
FBSession::CompletionHandler KPAlbumsController::openHandler()
{
    const std::weak_ptr<bool> alive = m_alive;
    return [this, alive](FBSession& session, FBSessionState state, const FBError* error) {
        if (!alive.expired())
            sessionStateChanged(session, state, error);
    };
}

// On success, the reauthorized session becomes the active one and the albums reload. On error, it
// only logs and leaves the list as it was.
void KPAlbumsController::reauthorize()
{
    const std::weak_ptr<bool> alive = m_alive;
    FBSession::activeSession()->reauthorizeWithReadPermissions(
        readPermissions, [this, alive](FBSession& session, const FBError* error) {
            if (alive.expired())
                return;
            if (error != nullptr) {
                Log::write("error: %s", error->description().c_str());
                return;
            }
            FBSession::setActiveSession(session.shared_from_this());
            prefetch(session);
            reloadAlbums();
        });
}

// Logout only closes the session and clears its token. changedStatus(), run on the session-closed
// notification, swaps in the Login button.
void KPAlbumsController::showLoginButton(bool open)
{
    const std::weak_ptr<bool> alive = m_alive;
    if (open) {
        navigationItem().setRightBarButtonItem(
            ui::BarButtonItem::withTitle(localized("Logout"), ui::BarButtonItemStyle::Bordered,
                [](ui::BarButtonItem&) { FBSession::activeSession()->closeAndClearTokenInformation(); }));
    } else {
        navigationItem().setRightBarButtonItem(ui::BarButtonItem::withTitle(
            localized("Login"), ui::BarButtonItemStyle::Done, [this, alive](ui::BarButtonItem&) {
                if (!alive.expired())
                    login();
            }));
    }
}

void KPAlbumsController::changedStatus() { showLoginButton(FBSession::activeSession()->isOpen()); }

void KPAlbumsController::login()
{
    // An open session here only lacks the permission, so it is asked for again. A closed session
    // opens with true as the second argument, unlike the attempt in viewDidLoad.
    if (FBSession::activeSession()->isOpen())
        reauthorize();
    else
        FBSession::openActiveSessionWithReadPermissions(readPermissions, true, openHandler());
}

void KPAlbumsController::sessionStateChanged(FBSession& session, FBSessionState state, const FBError* error)
{
    // Only the open state acts. The session is made active before reloadAlbums() reads it. Any
    // other state just logs its error, if there is one.
    if (state == FBSessionStateOpen) {
        showLoginButton(true);
        prefetch(session);
        FBSession::setActiveSession(session.shared_from_this());
        reloadAlbums();
    }
    if (error != nullptr)
        Log::write("%s", error->description().c_str());
}

void KPAlbumsController::reloadAlbums()
{
    const std::shared_ptr<FBSession> session = FBSession::activeSession();
    // Without user_photos, the session is closed and cleared and an alert asks the user to log in
    // again; no request is made.
    if (!session->hasPermission("user_photos")) {
        session->closeAndClearTokenInformation();
        ui::MBAlertView::alertWithBody(
            localized("Please re-login to Facebook for load your photos"), localized("Ok"), {})
            ->addToDisplayQueue();
        return;
    }
    setTitle(localized("Loading..."));
    showNetworkActivity(true);
    // A list request that is still running is cancelled before the new one replaces m_request.
    if (m_request)
        m_request->cancel();
    const std::weak_ptr<bool> alive = m_alive;
    m_request = FBRequest::requestForGraphPath("me/albums")
                    .startWithCompletionHandler([this, alive](
                                                    FBRequestConnection&, const Value& result, const FBError* error) {
                        if (alive.expired())
                            return;
                        m_request.reset();
                        // The old rows are dropped before the reply is read, on both the error
                        // path and the success path.
                        m_albums.clear();
                        m_visibleRows.clear();
                        if (error != nullptr) {
                            Log::write("error: %s", error->description().c_str());
                            showNetworkActivity(false);
                            // On a fetch error, the albums the cache still lists are shown
                            // instead.
                            reloadOfflineAlbums();
                            return;
                        }
                        // If the result does not parse, the list stays empty, but the title and
                        // the activity indicator are still reset.
                        if (const std::optional<std::vector<FBGraphAlbum>> albums = FBGraphAlbum::albumsFrom(result)) {
                            const std::shared_ptr<FBSession> active = FBSession::activeSession();
                            const std::string& graph = active->services().configuration.graphURL;
                            int index = 0;
                            for (const FBGraphAlbum& graphAlbum : *albums) {
                                // Each album starts or finds its cover download in its
                                // constructor. Its index is its row.
                                auto album = std::make_unique<KPAlbum>(graphAlbum.name,
                                    FBGraphAlbum::coverURL(graph, graphAlbum.id, active->accessToken()),
                                    m_parent.notificationCenter());
                                album->setIndex(index++);
                                album->setParent(this);
                                album->setCount(graphAlbum.count);
                                album->setUserInfo(graphAlbum);
                                // Every album starts at the normal priority;
                                // resumeAlbumIconsDownload() then raises the visible rows.
                                setPriority(coverPriority, *album);
                                m_albums.push_back(std::move(album));
                            }
                            m_tableView->reloadData();
                            resumeAlbumIconsDownload();
                        }
                        setTitle(localized("FB Albums"));
                        showNetworkActivity(false);
                    });
}

// Offline albums are built from the cache catalog with the cached cover URL and no graph object,
// so userInfo stays empty.
void KPAlbumsController::reloadOfflineAlbums()
{
    m_albums.clear();
    m_visibleRows.clear();
    int index = 0;
    for (const KPCacheCatalog::Album& cached : KPCacheCatalog::albums(KPDownloadManager::defaultManager().cache())) {
        auto album = std::make_unique<KPAlbum>(cached.name, cached.coverURL, m_parent.notificationCenter());
        album->setIndex(index++);
        album->setParent(this);
        album->setCount(static_cast<std::int64_t>(cached.count));
        m_albums.push_back(std::move(album));
    }
    m_tableView->reloadData();
    setTitle(localized("FB Albums"));
    resumeAlbumIconsDownload();
}

void KPAlbumsController::setPriority(float priority, const KPAlbum& forAlbum)
{
    // Does nothing when the manager has no download object for the cover URL.
    if (const auto object = KPDownloadManager::defaultManager().downloadObjectWithURL(forAlbum.imageURL()))
        object->setPriority(priority);
}

void KPAlbumsController::resumeAlbumIconsDownload()
{
    // With 20 albums and rows 0 to 7 on screen, albums 0 to 7 get visibleCoverPriority and the
    // rest coverPriority. The visible set is stored for rowsMoved() to compare, and the manager is
    // then prepared to run its downloads.
    std::set<int> visible;
    if (m_tableView != nullptr)
        for (const ui::IndexPath& path : m_tableView->indexPathsForVisibleRows())
            visible.insert(path.row);
    for (const auto& album : m_albums)
        setPriority(visible.contains(album->index()) ? visibleCoverPriority : coverPriority, *album);
    m_visibleRows = std::move(visible);
    KPDownloadManager::defaultManager().prepareForSimultantDownloads();
}

// A row left the screen (or came onto it): the covers on screen go first.
void KPAlbumsController::rowsMoved()
{
    // Scrolling fires often, so priorities are reset only when the set of visible rows actually
    // changes.
    std::set<int> visible;
    for (const ui::IndexPath& path : m_tableView->indexPathsForVisibleRows())
        visible.insert(path.row);
    if (visible != m_visibleRows)
        resumeAlbumIconsDownload();
}

void KPAlbumsController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Restores the priorities that viewWillDisappear lowered.
    resumeAlbumIconsDownload();
}

void KPAlbumsController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    KPDownloadManager& manager = KPDownloadManager::defaultManager();
    // Pauses covers that are downloading and drops every cover's priority below the normal level.
    for (const auto& album : m_albums) {
        if (const auto object = manager.downloadObjectWithURL(album->imageURL())) {
            if (object->status() == KPDownloadStatus::Downloading)
                object->pause();
            object->setPriority(leftCoverPriority);
        }
    }
}

void KPAlbumsController::albumChanged(const KPAlbum& album)
{
    // Reloads only that album's row in section 0, and only when its index lies within the current
    // list.
    if (m_tableView != nullptr && album.index() < static_cast<int>(m_albums.size()))
        m_tableView->reloadRowsAtIndexPaths({{0, album.index()}}, ui::TableViewRowAnimation::None);
}

int KPAlbumsController::numberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(m_albums.size()); }

// Must match the background height that cellForRowAtIndexPath uses.
double KPAlbumsController::heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) { return isPad() ? 75 : 57; }

ui::TableViewCell* KPAlbumsController::cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    // New cells get their colors, background and spinner once; reused cells only have their
    // content updated below.
    ui::TableViewCell* cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    const double height = isPad() ? 75 : 57;
    if (cell == nullptr) {
        cell = new ui::TableViewCell(ui::TableViewCellStyle::Subtitle, "Cell");
        cell->textLabel()->setTextColor(accent);
        cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
        cell->detailTextLabel()->setTextColor(ui::Color::white(0.45));
        auto* background = new ui::ImageView({0, 0, tableView.frame().width, height});
        background->setImage(ui::Image::named("cell").stretchableImage(5, 0));
        cell->setBackgroundView(background);
        auto* spinner = new ui::ActivityIndicatorView(ui::ActivityIndicatorStyle::White);
        cell->setAccessoryView(spinner);
    }
    const KPAlbum& album = *m_albums.at(static_cast<std::size_t>(indexPath.row));
    cell->textLabel()->setText(album.name());
    cell->detailTextLabel()->setText(localizedFormat("Photos: %d", {album.count()}));
    cell->imageView()->setImage(album.image());
    // The spinner runs while the album's cover is still downloading.
    if (auto* spinner = dynamic_cast<ui::ActivityIndicatorView*>(cell->accessoryView())) {
        if (album.isLoadingCover())
            spinner->startAnimating();
        else
            spinner->stopAnimating();
    }
    cell->setAccessibilityLabel(album.name());
    cell->setNeedsLayout();
    return cell;
}

void KPAlbumsController::didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    // Rows outside the current list are ignored.
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= m_albums.size())
        return;
    const std::shared_ptr<FBSession> session = FBSession::activeSession();
    // Offline the cached photos need no permission; online the grid's requests do.
    if (session->isOpen() && !session->hasPermission("user_photos")) {
        reauthorize();
        return;
    }
    KPAlbum& album = *m_albums[static_cast<std::size_t>(indexPath.row)];
    // The grid receives the album by reference and the same host.
    auto grid = std::make_shared<KPPhotosController>(album, m_parent);
    if (ui::NavigationController* navigation = navigationController())
        navigation->pushViewController(grid, true);
}

} // namespace orbisend
