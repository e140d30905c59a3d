/*
 * The picker's first screen: a three-section table with the camera, the library groups and the
 * imported files in section 0, the address book in section 1 and the social network account in
 * section 2. viewDidLoad subscribes to notifications, starts the first album read and builds the
 * table. Groups and covers are read on the m_reads work queue and answered on the main run loop;
 * each answer is dropped once m_alive has expired or when m_generation shows that a newer rebuild
 * has started. Picks, captures and contacts go straight to the delegate of m_parent, and go
 * nowhere when there is no parent. m_readyForReload holds back single-row reloads until
 * reloadTableView has run after a read.
 */
#include "picker/screens/ELCAlbumPickerController.h"

#include <algorithm>

#include "common/ApplicationNotifications.h"
#include "common/NotificationObjects.h"
#include "common/screens/ConnectionButton.h"
#include "common/screens/ScreenBackdrop.h"
#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "picker/screens/ELCAssetTablePicker.h"
#include "picker/screens/ELCImagePickerController.h"
#include "picker/screens/KPPreviewController.h"
#include "platform/device/DesktopFileManager.h"
#include "platform/peer/PeerSession.h"
#include "platform/qt/QtImages.h"
#include "settings/SettingsKeys.h"
#include "social/FBConfiguration.h"
#include "social/FBGraphObjects.h"
#include "social/FBRequest.h"
#include "social/FBSession.h"
#include "uikit/Button.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/MBAlertView.h"
#include "uikit/NavigationController.h"
#include "uikit/NoticeBanner.h"

namespace orbisend {

namespace {

// One promotional post at a time in the whole process.
bool promotionalPostInFlight = false;

// The source list: files dragged over a row are offered to the screen.
class SourceListTableView final : public ui::TableView {
public:
    using ui::TableView::TableView;
    // Receives the row under the pointer, the paths, and whether they were dropped or are only
    // hovering; returning true accepts them.
    std::function<bool(ui::IndexPath, const std::vector<std::string>&, bool dropped)> onFilesDragged;

    // A point outside every row, or no handler, refuses the drag.
    bool filesDragged(const std::vector<std::string>& paths, ui::Point at, bool dropped) override
    {
        const std::optional<ui::IndexPath> path = indexPathForRowAtPoint(at);
        return path && onFilesDragged && onFilesDragged(*path, paths, dropped);
    }
};

// The colour of the row titles.
const ui::Color accent = ui::Color::rgb255(46, 203, 243);

// Without a main window, the layout is the phone's.
bool isPad()
{
    const ui::Window* window = ui::Window::mainWindow();
    return window != nullptr && window->isPad();
}

// Without a main window, the scale is 1.
double screenScale()
{
    const ui::Window* window = ui::Window::mainWindow();
    return window != nullptr ? window->scale() : 1.0;
}

// Also sets the cover size: the row height less 4, so 53 points on a phone and 71 on a pad.
double rowHeight() { return isPad() ? 75 : 57; }

// The caller passes these through localized(); the leading space belongs to each key.
const char* sectionHeader(int section)
{
    switch (section) {
    case 0:
        return localizable(" Photo Albums");
    case 1:
        return localizable(" Contacts");
    case 2:
        return localizable(" Social Sites");
    default:
        return "";
    }
}

} // namespace

// m_reads is the work queue for the group reads, the covers and the captured media.
ELCAlbumPickerController::ELCAlbumPickerController(PickerServices services)
    : m_services(services.resolved())
    , m_reads(std::make_unique<WorkQueue>("picker.albums"))
{ }

// Answers posted to the main run loop hold a weak copy of m_alive, which expires once this
// object's members are gone, so late answers are dropped.
ELCAlbumPickerController::~ELCAlbumPickerController()
{
    *m_alive = false;
    // The observers go first, so no notification reaches a screen that is being torn down.
    m_observers.clear();
    // Reads still running finish before the library they read is let go.
    m_reads.reset();
}

// Runs in this order: observers, then status and albums, then the table. changedStatus and
// reloadAlbums therefore meet a null table or m_readyForReload being false and only store data.
void ELCAlbumPickerController::viewDidLoad()
{
    ViewController::viewDidLoad();
    NotificationCenter& center = *m_services.center;
    m_observers.emplace_back(
        center, std::string(ShowMessageNot), [this](const Notification& note) { showMessage(note.object); });
    m_observers.emplace_back(center, std::string(FBSessionDidBecomeOpenActiveSessionNotification),
        [this](const Notification&) { changedStatus(); });
    m_observers.emplace_back(center, std::string(FBSessionDidBecomeClosedActiveSessionNotification),
        [this](const Notification&) { changedStatus(); });
    m_observers.emplace_back(center, std::string(KPImagesWatcherDidImportNotofication),
        [this](const Notification&) { changedImagesPath(); });
    // Each connection state change redraws the connection button and updates m_connected.
    m_observers.emplace_back(center, std::string(StateNot),
        [this](const Notification& note) { bluetoothDidChanged(peerStateOf(note.object)); });
    m_observers.emplace_back(
        center, std::string(ALAssetsLibraryChangedNotification), [this](const Notification&) { reloadAlbums(); });
    m_observers.emplace_back(
        center, std::string(ContactsChangedNot), [this](const Notification&) { contactsChanged(); });

    // With the section map empty, the table reports no sections until the first read answers.
    m_sections.clear();
    m_assetGroups.clear();
    changedStatus();
    reloadAlbums();

    if (ui::NavigationController* navigation = navigationController())
        navigation->navigationBar()->setBarStyle(ui::BarStyle::Black);
    const ui::Rect bounds = view()->bounds();
    auto* sourceList = new SourceListTableView(bounds);
    // With no device to send them to, files dropped on "Saved Photos" join the library.
    sourceList->onFilesDragged = [this](ui::IndexPath path, const std::vector<std::string>& paths, bool dropped) {
        // The drag can be over any row, so the index is checked against m_assetGroups, and only a
        // group row in section 0 qualifies.
        const auto* group
            = path.section == 0 && path.row >= 0 && static_cast<std::size_t>(path.row) < m_assetGroups.size()
            ? std::get_if<GroupRow>(&m_assetGroups[static_cast<std::size_t>(path.row)])
            : nullptr;
        if (m_connected || group == nullptr || group->group->kind() != AssetsGroup::Kind::SavedPhotos
            || !m_services.addFilesToLibrary)
            return false;
        if (!dropped)
            return true;
        // A failed add shows an error banner 20 points from the top of the screen, as showMessage
        // computes it, and the drop still counts as taken.
        if (const Status added = m_services.addFilesToLibrary(paths); !added) {
            ui::NoticeBanner::showErrorIn(view(), localized("Error"),
                localizedFormat("Cannot add %@ to the photo library", {added.error()}),
                20 - view()->convertPointTo({0, 0}, nullptr).y);
            return true;
        }
        return true;
    };
    m_tableView = sourceList;
    m_tableView->setAutoresizingMask(ui::FlexibleSize);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    setBackdrop(*m_tableView);
    view()->addSubview(m_tableView);

    // A swipe to the right opens the information screen, as the info button does.
    auto swipe = std::make_unique<ui::SwipeGestureRecognizer>([this](ui::GestureRecognizer&) { gotoInfo(); });
    swipe->setDirection(ui::SwipeRight);
    view()->addGestureRecognizer(std::move(swipe));
    auto* info = new ui::Button(ui::ButtonType::InfoLight, {0, 0, 30, 30});
    info->setTitleColor(ui::Color::whiteColor());
    info->setAccessibilityLabel(localized("Information"));
    info->addTarget(ui::TouchUpInside, [this](ui::Control&) { gotoInfo(); });
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(info));
    // Applies the state kept from earlier notifications to the new navigation item.
    bluetoothDidChanged(m_bluetoothState);
    // A saved session is reopened without showing a login.
    if (!FBSession::activeSession()->isOpen())
        FBSession::openActiveSessionWithAllowLoginUI(false);
    // Watching for imported files starts only once the table exists.
    m_services.importedFiles->startWatching();
}

// Rebuilds section 0 from scratch: the camera row at once, the library groups when the work queue
// has read them.
void ELCAlbumPickerController::reloadAlbums()
{
    // Saving imported files changes the library many times; the list is rebuilt afterwards.
    if (m_services.importedFiles->saving())
        return;
    const std::weak_ptr<bool> alive = m_alive;
    // An open grid stays open: it follows the change once the groups are read again.
    RunLoop::main().post([this, alive] {
        if (!alive.expired())
            setTitle(localized("Loading..."));
    });
    // Single-row reloads stop until reloadTableView; covers that arrive meanwhile are stored and
    // drawn by the next full reload.
    m_readyForReload = false;
    m_assetGroups.clear();
    // The camera row is always row 0 of section 0.
    m_assetGroups.emplace_back(localized("Camera"));

    // Each rebuild raises the generation: if generations 4 and 5 start one after the other and
    // read 4 answers last, albumsRead drops it.
    const std::uint64_t generation = ++m_generation;
    // The library pointer is copied so that the worker never reads m_services.
    PhotoLibrary* library = m_services.library;
    m_reads->async([this, alive, library, generation] {
        std::vector<GroupRow> rows;
        std::optional<std::string> failure;
        // Without access, the answer carries the failure message and no rows.
        if (const Status access = library->accessStatus(); !access) {
            failure = access.error();
        } else {
            for (const std::shared_ptr<AssetsGroup>& group : library->groups()) {
                GroupRow row;
                row.group = group;
                // The library names its root "Saved Photos" for every front end; the list shows
                // it in the user's language.
                row.name = group->kind() == AssetsGroup::Kind::SavedPhotos ? localized("Saved Photos") : group->name();
                row.assets = group->numberOfAssets(AssetsFilter::All);
                row.photos = group->numberOfAssets(AssetsFilter::Photos);
                row.videos = group->numberOfAssets(AssetsFilter::Videos);
                rows.push_back(std::move(row));
            }
        }
        // The rows move into the main-thread answer, which runs only while the screen exists.
        RunLoop::main().post([this, alive, generation, rows = std::move(rows), failure]() mutable {
            if (!alive.expired())
                albumsRead(generation, std::move(rows), std::move(failure));
        });
    });
}

void ELCAlbumPickerController::albumsRead(
    std::uint64_t generation, std::vector<GroupRow> groups, std::optional<std::string> failure)
{
    // A later rebuild has started; its own read will answer.
    if (generation != m_generation)
        return;
    // The failure is shown as an alert half a second later, with the way to grant access.
    if (failure) {
        const std::string body = stringWithFormat("%@\n%@%@",
            {*failure, localized("Please go to Settings -> Privacy -> Photo and get access for "),
                localized("Program")});
        m_alertTimer = Timer::once(RunLoop::main(), 0.5,
            [body] { ui::MBAlertView::alertWithBody(body, localized("Ok"), {})->addToDisplayQueue(); });
        // The list is still built, so the camera, imported files, contacts and social rows show
        // even without library access.
        reloadTableView();
        return;
    }
    for (GroupRow& row : groups) {
        // A group reported twice is listed once.
        const bool held = std::any_of(m_assetGroups.begin(), m_assetGroups.end(), [&](const AlbumRow& existing) {
            const auto* known = std::get_if<GroupRow>(&existing);
            return known != nullptr && known->group->url() == row.group->url();
        });
        if (!held)
            m_assetGroups.emplace_back(std::move(row));
    }
    // The table is rebuilt before the open grids, so a grid whose album vanished returns to a
    // current list.
    reloadTableView();
    refreshOpenGrids();
}

// Walks the navigation stack: each asset grid gets the new group object with the same URL. When
// that URL is gone, the stack pops back to this list and the walk stops, since the grids above
// have gone with the pop.
void ELCAlbumPickerController::refreshOpenGrids()
{
    ui::NavigationController* navigation = navigationController();
    if (navigation == nullptr)
        return;
    for (const auto& screen : navigation->viewControllers()) {
        auto* grid = dynamic_cast<ELCAssetTablePicker*>(screen.get());
        if (grid == nullptr)
            continue;
        const auto found = std::find_if(m_assetGroups.begin(), m_assetGroups.end(), [&](const AlbumRow& row) {
            const auto* group = std::get_if<GroupRow>(&row);
            return group != nullptr && group->group->url() == grid->assetGroup()->url();
        });
        if (found != m_assetGroups.end()) {
            // found always points at a group row, because the predicate matches only those.
            grid->refresh(std::get<GroupRow>(*found).group);
        } else {
            // Its album is gone: back to the list, which shows what there is.
            navigation->popToViewController(this, true);
            return;
        }
    }
}

// Covers are read for the rows the table shows, not for every album before the list appears:
// over a hundred albums they took a fifth of the time to the first screen.
void ELCAlbumPickerController::loadPoster(GroupRow& row)
{
    // Marked before the read, so cellForRowAtIndexPath asks once per row even if the cover never
    // arrives.
    row.posterRequested = true;
    const std::weak_ptr<bool> alive = m_alive;
    // A rebuild in between drops this cover; the new rows ask again when they are shown.
    const std::uint64_t generation = m_generation;
    const double side = rowHeight() - 4;
    const double scale = screenScale();
    m_reads->async([this, alive, generation, group = row.group, side, scale] {
        ui::Image poster = ui::Image::fromPicture(group->posterImage()).scaledTo({side, side}, scale);
        RunLoop::main().post([this, alive, generation, group, poster = std::move(poster)]() mutable {
            if (!alive.expired() && generation == m_generation)
                posterRead(group, std::move(poster));
        });
    });
}

// Matches the row by the group object itself, not by URL, and updates the first match only.
void ELCAlbumPickerController::posterRead(const std::shared_ptr<AssetsGroup>& group, ui::Image poster)
{
    for (std::size_t index = 0; index < m_assetGroups.size(); ++index) {
        auto* row = std::get_if<GroupRow>(&m_assetGroups[index]);
        if (row == nullptr || row->group != group)
            continue;
        row->poster = std::move(poster);
        // Before the table is ready the cover is only stored; reloadData draws it later.
        if (m_tableView != nullptr && m_readyForReload)
            m_tableView->reloadRowsAtIndexPaths({{0, static_cast<int>(index)}}, ui::TableViewRowAnimation::None);
        return;
    }
}

// Runs after every read, whether it succeeded or failed.
void ELCAlbumPickerController::reloadTableView()
{
    m_sections.clear();
    // The imported-files row is appended last in section 0, after the groups; changedImagesPath
    // relies on it being last.
    m_assetGroups.emplace_back(m_services.importedFiles->preparedFiles());
    m_numberOfContacts = m_services.numberOfContacts();
    // Three fixed section indices, so numberOfSectionsInTableView reports 3 from now on.
    m_sections[AlbumsKey] = 0;
    m_sections[AdressBookKey] = 1;
    m_sections[SocialSitesKey] = 2;
    if (m_tableView != nullptr)
        m_tableView->reloadData();
    setTitle(localized("Program"));
    // The title replaces "Loading...", and single-row reloads are allowed again.
    m_readyForReload = true;
}

// A closed session makes the social row a login prompt. An open one logs its permissions, may
// publish the promotional post, then asks for the user and, when the name differs from the one
// shown, for the album count.
void ELCAlbumPickerController::changedStatus()
{
    const std::shared_ptr<FBSession> session = FBSession::activeSession();
    if (!session->isOpen()) {
        Log::write("close facebook session");
        m_fbInfo.UserName = "Facebook";
        m_fbInfo.Albums = localized("Tap to login");
        m_fbInfo.Picture = ui::Image::named("fb_icon.png");
        reloadSocialRow();
        return;
    }
    std::string permissions;
    for (const std::string& permission : session->permissions())
        permissions += (permissions.empty() ? "" : ", ") + permission;
    Log::write("open active session with perrmissions: (%s)", permissions.c_str());
    publishPromotionalPost(*session);

    const std::weak_ptr<bool> alive = m_alive;
    m_meRequest = FBRequest::requestForMe().startWithCompletionHandler(
        [this, alive](FBRequestConnection&, const Value& result, const FBError* error) {
            if (alive.expired())
                return;
            const std::optional<FBGraphUser> user = FBGraphUser::from(result);
            // The same name as the one shown sends no album request, so the row keeps its earlier
            // count.
            if (error != nullptr || !user || user->name == m_fbInfo.UserName)
                return;
            m_fbInfo.UserName = user->name;
            m_albumsRequest = FBRequest::requestForGraphPath("me/albums")
                                  .startWithCompletionHandler([this, alive](FBRequestConnection&, const Value& albums,
                                                                  const FBError* albumsError) {
                                      if (alive.expired())
                                          return;
                                      // An answer without a data array leaves the row as it was.
                                      const Value::Array* data = FBGraphDataArray(albums);
                                      if (albumsError != nullptr || data == nullptr)
                                          return;
                                      m_fbInfo.Albums
                                          = localizedFormat("Albums: %d", {static_cast<std::int64_t>(data->size())});
                                      reloadSocialRow();
                                  });
        });
}

void ELCAlbumPickerController::reloadSocialRow()
{
    // Reloads only the social row, section 2 row 0.
    if (m_readyForReload && m_tableView != nullptr)
        m_tableView->reloadRowsAtIndexPaths({{2, 0}}, ui::TableViewRowAnimation::Fade);
}

void ELCAlbumPickerController::contactsChanged()
{
    // The count is always read again; the row is redrawn only once the table is ready.
    m_numberOfContacts = m_services.numberOfContacts();
    if (m_readyForReload && m_tableView != nullptr)
        m_tableView->reloadRowsAtIndexPaths({{1, 0}}, ui::TableViewRowAnimation::None);
}

// Publishes at most once per user defaults: it stops when PublishMessageKey is set, the session
// lacks publish permission, the services give no icon, or a post is already under way. The key is
// set only on success, so after a failed post the next open session tries again.
void ELCAlbumPickerController::publishPromotionalPost(const FBSession& session)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const std::string icon = m_services.appStoreIconImage();
    if (defaults.boolForKey(PublishMessageKey) || !session.hasPermission("publish_actions") || icon.empty()
        || promotionalPostInFlight)
        return;
    promotionalPostInFlight = true;
    const Value::Dictionary parameters {
        {"message", Value(localized("I'm sharing my images and videos via Bluetooth with Orbisend"))},
        {"picture", Value(icon)},
        {"name", Value("Orbisend")},
        {"caption", Value("Share your images, videos, contacts via Bluetooth")},
        {"description", Value("Nice utility with beautiful design for your iPhone, iPad and iPod Touch")},
    };
    // Not tied to this screen: a post under way finishes (and clears the flag) after it goes.
    FBRequestConnection::startWithGraphPath(
        "me/feed", parameters, "POST", [](FBRequestConnection&, const Value&, const FBError* error) {
            if (error != nullptr) {
                Log::write("publish error: %s", error->description().c_str());
            } else {
                Log::write("publish succes");
                UserDefaults& settings = UserDefaults::standardUserDefaults();
                settings.setBool(true, PublishMessageKey);
                settings.synchronize();
            }
            // The flag clears after success and after failure alike.
            promotionalPostInFlight = false;
        });
}

bool ELCAlbumPickerController::isPromotionalPostInFlight() { return promotionalPostInFlight; }

void ELCAlbumPickerController::sessionStateChanged(FBSession& session, FBSessionState state, const FBError* error)
{
    // A closed state reaches here only from a close: a logout has already forgotten the token,
    // and the close at quitting keeps it on purpose, for the silent reopen at the next start.
    if (state == FBSessionStateOpen && !FBSession::activeSession()->hasPermission("user_photos")) {
        const std::weak_ptr<bool> alive = m_alive;
        session.reauthorizeWithReadPermissions({"user_photos"}, [this, alive](FBSession&, const FBError* failure) {
            if (failure != nullptr)
                Log::write("%s", failure->description().c_str());
            if (!alive.expired())
                changedStatus();
        });
    }
    if (error != nullptr)
        Log::write("%s", error->description().c_str());
    // The status is refreshed at once, with the session as it stands now.
    changedStatus();
}

void ELCAlbumPickerController::loginToSocialNetwork()
{
    if (FBConfiguration::current().appID.empty()) {
        // No id ships with the program: a login would fail at once, so say what it needs.
        ui::MBAlertView::alertWithBody(
            localizedFormat("Facebook lets a program log in only with the application id it gave that program, and "
                            "none is set. Paste yours in Settings (\"Facebook application id\"), or set the setting "
                            "%@ with orbisend-cli settings set %@ ID.",
                {FacebookAppIDKey, FacebookAppIDKey}),
            localized("Ok"), {})
            ->addToDisplayQueue();
        return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    // Asks for both permissions with the login shown; every state change goes through
    // sessionStateChanged while the screen exists.
    FBSession::openActiveSessionWithPermissions({"publish_actions", "user_photos"}, true,
        [this, alive](FBSession& session, FBSessionState state, const FBError* error) {
            if (!alive.expired())
                sessionStateChanged(session, state, error);
        });
}

void ELCAlbumPickerController::showMessage(const Value& message)
{
    const std::optional<Notice> notice = noticeOf(message);
    // Banners go in the picker's view, so without a parent nothing shows.
    if (!notice || m_parent == nullptr)
        return;
    const std::string& text = notice->text;
    ui::View* target = m_parent->view();
    // 20 points from the top of the screen, over the navigation bar, whatever the picker's own
    // place in the window.
    const double originY = 20 - target->convertPointTo({0, 0}, nullptr).y;
    switch (notice->kind) {
    case NoticeKind::Error:
        ui::NoticeBanner::showErrorIn(target, localized("Error"), text, originY);
        break;
    case NoticeKind::Success: {
        ui::NoticeBanner* banner = ui::NoticeBanner::showSuccessIn(target, text, originY);
        // A received file: where it went, a click away.
        const std::string stored = notice->storedFile;
        // The actions appear only when the notice names a stored file and a file manager exists.
        if (banner != nullptr && !stored.empty() && m_services.fileManager != nullptr) {
            DesktopFileManager* files = m_services.fileManager;
            // The actions hold the manager and a copy of the path, not this screen.
            banner->addAction(localized("Show in folder"), [files, stored] { files->showInFolder(stored); });
            banner->addAction(localized("Open"), [files, stored] { files->open(stored); });
        }
        break;
    }
    case NoticeKind::Sticky:
        ui::NoticeBanner::showStickyIn(target, text, originY);
        break;
    default:
        break;
    }
}

void ELCAlbumPickerController::bluetoothDidChanged(PeerState state)
{
    m_bluetoothState = state;
    // The button's action cancels the picker through the delegate; m_connected also decides
    // whether files dropped on Saved Photos are accepted.
    m_connected = showConnectionButton(navigationItem(), state, [this] { cancelImagePicker(); });
}

void ELCAlbumPickerController::changedImagesPath()
{
    // Before the first read answers, the last row is the camera row, and nothing changes.
    if (m_assetGroups.empty() || !std::holds_alternative<PreparedFiles>(m_assetGroups.back()))
        return;
    m_assetGroups.back() = m_services.importedFiles->preparedFiles();
    // The camera row, four groups and the files row make the files row index 5.
    if (m_tableView != nullptr && m_readyForReload)
        m_tableView->reloadRowsAtIndexPaths(
            {{0, static_cast<int>(m_assetGroups.size()) - 1}}, ui::TableViewRowAnimation::Fade);
}

void ELCAlbumPickerController::gotoInfo()
{
    // Without a navigation controller or an information screen factory, nothing happens.
    if (ui::NavigationController* navigation = navigationController(); navigation != nullptr)
        if (std::shared_ptr<ui::ViewController> screen = makeInformationScreen())
            navigation->pushViewController(std::move(screen), true);
}

std::shared_ptr<ui::ViewController> ELCAlbumPickerController::makePreview(Image image, Image thumbnail)
{
    // No parent: the preview's "Send" does nothing.
    return std::make_shared<KPPreviewController>(std::move(image), std::move(thumbnail), m_services);
}

// Picked records go from here straight to the picker's delegate.
ELCImagePickerControllerDelegate* ELCAlbumPickerController::pickDelegate() const
{
    // Without a parent, every pick, capture and cancel below does nothing.
    return m_parent != nullptr ? m_parent->delegate() : nullptr;
}

void ELCAlbumPickerController::cancelImagePicker()
{
    if (ELCImagePickerControllerDelegate* delegate = pickDelegate())
        delegate->elcImagePickerControllerDidCancel(m_parent);
}

void ELCAlbumPickerController::selectedAsset(const LibraryAssetRecord& asset)
{
    // Single and multiple picks use two forms of the same delegate call.
    if (ELCImagePickerControllerDelegate* delegate = pickDelegate())
        delegate->didFinishPickingMediaWithInfo(m_parent, asset);
}

void ELCAlbumPickerController::selectedAssets(const std::vector<LibraryAssetRecord>& assets)
{
    if (ELCImagePickerControllerDelegate* delegate = pickDelegate())
        delegate->didFinishPickingMediaWithInfo(m_parent, assets);
}

void ELCAlbumPickerController::selectedImageWithInfo(const SocialPhotoRecord& info)
{
    if (ELCImagePickerControllerDelegate* delegate = pickDelegate())
        delegate->didFinishPickingSocialMediaWithInfo(m_parent, info);
}

void ELCAlbumPickerController::selectedImagesWithInfo(const std::vector<SocialPhotoRecord>& info)
{
    if (ELCImagePickerControllerDelegate* delegate = pickDelegate())
        delegate->didFinishPickingSocialMediaWithInfo(m_parent, info);
}

void ELCAlbumPickerController::didSelectContact(const ContactRecord& contact)
{
    if (ELCImagePickerControllerDelegate* delegate = pickDelegate())
        delegate->didFinishPickingContactWithInfo(m_parent, contact);
}

void ELCAlbumPickerController::didSelectContacts(const std::vector<ContactRecord>& contacts)
{
    if (ELCImagePickerControllerDelegate* delegate = pickDelegate())
        delegate->didFinishPickingContactWithInfo(m_parent, contacts);
}

std::shared_ptr<ui::ViewController> ELCAlbumPickerController::makeContactsSelector()
{
    // Without a factory in the services, the contacts row does nothing.
    return m_services.makeContactsSelector ? m_services.makeContactsSelector(m_services, *this, *this) : nullptr;
}

std::shared_ptr<ui::ViewController> ELCAlbumPickerController::makeInformationScreen()
{
    return m_services.makeInformationScreen ? m_services.makeInformationScreen(m_services) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The camera.

void ELCAlbumPickerController::openCamera()
{
    std::unique_ptr<Camera> camera = m_services.makeCamera();
    // No camera from the factory, or one the picker cannot use, ends in an alert.
    if (!camera || !ui::ImagePickerController::isSourceTypeAvailable(*camera)) {
        ui::MBAlertView::alertWithBody(localized("Camera is not available on this device"), localized("Ok"), {})
            ->addToDisplayQueue();
        return;
    }
    // A recorded movie is written to capturedMovie.mp4 in the library folder.
    auto sheet = std::make_shared<ui::ImagePickerController>(
        std::move(camera), m_services.libraryFolder / "capturedMovie.mp4");
    sheet->setDelegate(this);
    sheet->setMediaTypes({ui::ImagePickerMediaTypeImage, ui::ImagePickerMediaTypeMovie});
    presentViewController(sheet, true);
}

Image ELCAlbumPickerController::createThumbnailFromImage(const Image& image, double screenScale)
{
    // At scale 2 a 150 by 150 image is returned as it is, while a 400 by 300 one is cut to a
    // 150-pixel square; at scale 1 the side is 75.
    const int side = screenScale >= 2 ? 150 : 75;
    if (image.isEmpty())
        return {};
    if (image.width == side && image.height == side)
        return image;
    return squareThumbnail(image, side);
}

void ELCAlbumPickerController::didFinishPickingMediaWithInfo(
    ui::ImagePickerController& picker, const ui::ImagePickerMedia& info)
{
    // The sheet closes before the record is prepared.
    picker.dismissViewController(true);
    const std::weak_ptr<bool> alive = m_alive;
    // Copied so that the worker reads neither m_services nor the window.
    const std::filesystem::path folder = m_services.libraryFolder;
    const double scale = screenScale();
    // Encoding the photo and taking the movie's frame take a while: off the main thread.
    if (info.mediaType == ui::ImagePickerMediaTypeImage) {
        m_reads->async([this, alive, folder, scale, image = info.originalImage] {
            CaptureRecord record;
            record.MediaType = std::string(CaptureRecord::photo);
            const Data png = encodePNG(image);
            const std::filesystem::path file = folder / "capturedImage.png";
            // If the PNG cannot be written, the failure is logged and nothing is delivered.
            if (const Status written = writeFileAtomically(file, png); !written) {
                Log::write("%s", written.error().c_str());
                return;
            }
            record.UIImagePickerControllerMediaURL = file.string();
            // The length is the size of the PNG in bytes.
            record.UIImagePickerControllerMediaLength = png.size();
            record.UIImagePickerControllerThumbnailImage = createThumbnailFromImage(image, scale);
            // An empty thumbnail is logged, and the record is still delivered.
            if (record.UIImagePickerControllerThumbnailImage.isEmpty())
                Log::write("could not scale image");
            RunLoop::main().post([this, alive, record = std::move(record)]() mutable {
                if (!alive.expired())
                    deliverCapture(std::move(record));
            });
        });
        return;
    }
    // Any other media type is taken as a movie: its frame at one second is the thumbnail, and the
    // length is 0 when the file size cannot be read.
    m_reads->async([this, alive, movie = info.mediaURL] {
        CaptureRecord record;
        record.MediaType = std::string(CaptureRecord::movie);
        record.UIImagePickerControllerMediaURL = movie.string();
        record.UIImagePickerControllerThumbnailImage = videoFrame(movie.string(), 1.0);
        record.UIImagePickerControllerMediaLength = fileSize(movie).value_or(0);
        RunLoop::main().post([this, alive, record = std::move(record)]() mutable {
            if (!alive.expired())
                deliverCapture(std::move(record));
        });
    });
}

void ELCAlbumPickerController::deliverCapture(CaptureRecord record)
{
    if (ELCImagePickerControllerDelegate* delegate = pickDelegate())
        delegate->didFinishCaptureMediaWithInfo(m_parent, record);
}

void ELCAlbumPickerController::imagePickerControllerDidCancel(ui::ImagePickerController& picker)
{
    picker.dismissViewController(true);
}

// ---------------------------------------------------------------------------------------------
// The table.

int ELCAlbumPickerController::numberOfSectionsInTableView(ui::TableView&)
{
    // Zero before the first read answers, three afterwards.
    return static_cast<int>(m_sections.size());
}

int ELCAlbumPickerController::numberOfRowsInSection(ui::TableView&, int section)
{
    switch (section) {
    case 0:
        // The camera row, the groups and the imported-files row.
        return static_cast<int>(m_assetGroups.size());
    case 1:
    case 2:
        return 1;
    default:
        return 0;
    }
}

double ELCAlbumPickerController::heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) { return rowHeight(); }

double ELCAlbumPickerController::heightForHeaderInSection(ui::TableView&, int) { return isPad() ? 59 : 31; }

ui::View* ELCAlbumPickerController::viewForHeaderInSection(ui::TableView& tableView, int section)
{
    ui::View* header = makeSectionHeader(tableView.frame().width, isPad(), localized(sectionHeader(section)));
    // The section index is stored as the header's tag.
    header->setTag(section);
    return header;
}

ui::TableViewCell* ELCAlbumPickerController::cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    ui::TableViewCell* cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    // New cells are styled once; reused cells keep their colours and background view, and only the
    // row content is reset below.
    if (cell == nullptr) {
        cell = new ui::TableViewCell(ui::TableViewCellStyle::Subtitle, "Cell");
        cell->textLabel()->setTextColor(accent);
        cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
        cell->detailTextLabel()->setTextColor(ui::Color::white(0.45));
        // The background is as wide as the table was when the cell was made.
        cell->setBackgroundView(new ui::ImageView({0, 0, tableView.frame().width, rowHeight()}));
    }
    // Clears what a reused cell showed for its previous row.
    cell->imageView()->setImage({});
    cell->detailTextLabel()->setText("");
    const char* background = "cell";
    switch (indexPath.section) {
    case 0: {
        AlbumRow& row = m_assetGroups.at(static_cast<std::size_t>(indexPath.row));
        if (const auto* camera = std::get_if<std::string>(&row)) {
            cell->textLabel()->setText(*camera);
            cell->imageView()->setImage(ui::Image::named("Camera_icon.png"));
        } else if (auto* group = std::get_if<GroupRow>(&row)) {
            // Showing a group row for the first time starts its cover read.
            if (!group->posterRequested)
                loadPoster(*group);
            // Shows the name and the number of assets, such as "Holidays (42)".
            cell->textLabel()->setText(
                stringWithFormat("%@ (%d)", {group->name, static_cast<std::int64_t>(group->assets)}));
            cell->imageView()->setImage(group->poster);
            cell->detailTextLabel()->setText(localizedFormat("Photos: %d, Videos: %d",
                {static_cast<std::int64_t>(group->photos), static_cast<std::int64_t>(group->videos)}));
        } else if (const auto* files = std::get_if<PreparedFiles>(&row)) {
            background = "cell_contacts";
            const auto photos = static_cast<std::int64_t>(files->Photos.size());
            const auto videos = static_cast<std::int64_t>(files->Videos.size());
            // Three photos and two videos give "Tap to save 5 imported file(s)"; none gives the
            // prompt for the import video.
            cell->textLabel()->setText(photos + videos > 0
                    ? localizedPlural("Tap to save %d imported file(s)", photos + videos, {photos + videos})
                    : localized("Tap to watch \"How import files ?\""));
            cell->detailTextLabel()->setText(localizedFormat("Photos: %d, Videos: %d", {photos, videos}));
        }
        break;
    }
    case 1:
        cell->textLabel()->setText(localized("Address Book"));
        cell->detailTextLabel()->setText(
            localizedFormat("Contacts: %d", {static_cast<std::int64_t>(m_numberOfContacts)}));
        cell->imageView()->setImage(ui::Image::named("Contacts_icon.png"));
        break;
    case 2:
        cell->imageView()->setImage(m_fbInfo.Picture);
        cell->textLabel()->setText(m_fbInfo.UserName);
        cell->detailTextLabel()->setText(m_fbInfo.Albums);
        break;
    default:
        break;
    }
    if (auto* backgroundView = dynamic_cast<ui::ImageView*>(cell->backgroundView()))
        backgroundView->setImage(ui::Image::named(background).stretchableImage(5, 0));
    // The accessibility label follows the title.
    cell->setAccessibilityLabel(cell->textLabel()->text());
    cell->setNeedsLayout();
    return cell;
}

void ELCAlbumPickerController::didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    // The row is deselected at once; every choice below opens or starts something instead of
    // marking the row.
    tableView.deselectRowAtIndexPath(indexPath, true);
    ui::NavigationController* navigation = navigationController();
    switch (indexPath.section) {
    case 0: {
        if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= m_assetGroups.size())
            return;
        const AlbumRow& row = m_assetGroups[static_cast<std::size_t>(indexPath.row)];
        // The camera row opens the camera, a group opens its grid, and the imported-files row
        // saves the files to the library.
        if (std::holds_alternative<std::string>(row)) {
            openCamera();
        } else if (const auto* group = std::get_if<GroupRow>(&row)) {
            if (navigation != nullptr)
                navigation->pushViewController(std::make_shared<ELCAssetTablePicker>(*this, group->group), true);
        } else {
            m_services.importedFiles->saveImportedFiles();
        }
        break;
    }
    case 1:
        if (std::shared_ptr<ui::ViewController> screen = makeContactsSelector(); navigation != nullptr && screen)
            navigation->pushViewController(std::move(screen), true);
        break;
    case 2: {
        const std::shared_ptr<FBSession> session = FBSession::activeSession();
        // Without an open session with photo permission, the login starts; otherwise the social
        // albums open, when the services can make them.
        if (!session->isOpen() || !session->hasPermission("user_photos")) {
            loginToSocialNetwork();
        } else if (navigation != nullptr && m_services.makeSocialAlbums) {
            navigation->pushViewController(m_services.makeSocialAlbums(*this), true);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace orbisend
