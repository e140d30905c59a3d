/*
 * Shows the information screen, a two-section table of settings chapters and ways to recommend the
 * program, each acting through InformationServices. resolved fills every service left empty with
 * its shared default before the screen keeps it. viewDidLoad builds parallel lists of entries and
 * their texts, which the table callbacks read by index. entryAt maps a row back to its entry, and
 * didSelectRowAtIndexPath dispatches on it. Work that leaves the program goes to the URL opener,
 * the mail composer or the iTellAFriend object, and several failures to open end in an alert
 * showing the address.
 */
#include "info/screens/KPInformationsController.h"

#include "common/screens/ScreenBackdrop.h"
#include "foundation/AsciiText.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "info/AppStore.h"
#include "info/Appirater.h"
#include "info/ContentServer.h"
#include "info/KPNotifications.h"
#include "info/SharePages.h"
#include "info/iTellAFriend.h"
#include "info/screens/ReceivedListController.h"
#include "platform/device/MailComposer.h"
#include "platform/device/URLOpener.h"
#include "platform/net/URLLoader.h"
#include "social/FBSession.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/ImageView.h"
#include "uikit/MBAlertView.h"
#include "uikit/MBProgressHUD.h"
#include "uikit/NavigationController.h"
#include "uikit/Window.h"

namespace orbisend {

namespace {

const ui::Color accent = ui::Color::rgb255(46, 203, 243);
constexpr const char* makerScreenName = "divevovivad";

using Entry = KPInformationsController::Entry;

std::string entryText(Entry entry)
{
    switch (entry) {
    case Entry::Settings:
        return localized("Settings");
    case Entry::Help:
        return localized("Help");
    case Entry::Received:
        return localized("Received");
    case Entry::TellAFriend:
        return localized("Tell a Friend");
    case Entry::ShareOnFacebook:
        return localized("Share on Facebook");
    case Entry::ShareOnTwitter:
        return localized("Share on Twitter");
    case Entry::FollowOnTwitter:
        return localized("Follow @tovrin");
    case Entry::RateThisApp:
        return localized("Rate this App");
    case Entry::GiftThisApp:
        return localized("Gift This App");
    case Entry::MoreApps:
        return localized("More Apps");
    case Entry::ReportProblem:
        return localized("Report a problem");
    }
    // Reached only by a value no case names; the row then has empty text.
    return {};
}

bool isPad()
{
    const ui::Window* window = ui::Window::mainWindow();
    // No main window counts as not a tablet, so the phone heights apply.
    return window != nullptr && window->isPad();
}

// 75 on a tablet and 57 otherwise; new cells size their background with the same height.
double rowHeight() { return isPad() ? 75 : 57; }
double headerHeight() { return isPad() ? 59 : 31; }

// The social network's login with the permissions the compose sheet posts with.
void logInToShareOnFacebook(ui::ViewController&, const FacebookSharePost&)
{
    // The screen and the post are not used here. This only opens a session with publish
    // permissions and, on success, makes it the active one; an error is only logged.
    FBSession::openActiveSessionWithPublishPermissions({"read_stream", "publish_actions", "publish_stream"},
        FBSessionDefaultAudienceEveryone, true, [](FBSession& session, FBSessionState, const FBError* error) {
            if (error != nullptr)
                Log::write("error: %s", error->description().c_str());
            else if (session.isOpen())
                FBSession::setActiveSession(session.shared_from_this());
        });
}

} // namespace

InformationServices InformationServices::resolved() const
{
    // Works on a copy, so the caller's structure keeps its empty members. Every null pointer,
    // empty function and empty history path is replaced by its shared default.
    InformationServices services = *this;
    if (services.defaults == nullptr)
        services.defaults = &UserDefaults::standardUserDefaults();
    if (services.urls == nullptr)
        services.urls = &URLOpener::sharedOpener();
    if (services.mail == nullptr)
        services.mail = &MailComposer::sharedComposer();
    if (services.loader == nullptr)
        services.loader = &URLLoader::sharedLoader();
    if (services.tellAFriend == nullptr)
        services.tellAFriend = &iTellAFriend::sharedInstance();
    if (!services.shareOnFacebook)
        services.shareOnFacebook = logInToShareOnFacebook;
    if (!services.showRatingPrompt)
        services.showRatingPrompt = [] { Appirater::sharedInstance().showRatingAlert(); };
    if (services.receivedHistory.empty())
        services.receivedHistory = Paths::library() / ReceivedHistory::fileName;
    return services;
}

KPInformationsController::KPInformationsController(InformationServices services)
    : m_services(services.resolved())
{ }

// The help reply's callback holds a weak pointer to m_alive, which expires when the member is
// destroyed after this body, so a late reply is dropped.
KPInformationsController::~KPInformationsController() { *m_alive = false; }

void KPInformationsController::viewDidLoad()
{
    ViewController::viewDidLoad();
    if (ui::NavigationController* navigation = navigationController())
        navigation->navigationBar()->setBarStyle(ui::BarStyle::Black);

    const ui::Rect bounds = view()->bounds();
    m_tableView = new ui::TableView(bounds);
    m_tableView->setAutoresizingMask(ui::FlexibleSize);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    setBackdrop(*m_tableView);
    view()->addSubview(m_tableView);
    // The timer captures this and fires once, half a second after loading, to reload the table.
    m_reloadTimer = Timer::once(RunLoop::main(), 0.5, [this] { m_tableView->reloadData(); });

    addSwipeBack(*this, *m_tableView);

    // Each entry list runs parallel to its text list below: m_chapters[i] is
    // entryText(m_chapterEntries[i]), and the table callbacks and entryAt rely on that.
    m_chapterEntries = {Entry::Settings, Entry::Help, Entry::Received};
    m_shareEntries = {
        Entry::TellAFriend, Entry::ShareOnFacebook, Entry::ShareOnTwitter, Entry::FollowOnTwitter, Entry::RateThisApp};
    // A gift and the maker's other applications live on a store only: without one the rows
    // would lead nowhere.
    if (m_services.tellAFriend->hasStore())
        m_shareEntries.push_back(Entry::GiftThisApp);
    // With neither a store nor an artist page the share section has six rows, ending with the
    // problem report, which is always last.
    if (AppStore::artistPageURL(*m_services.defaults))
        m_shareEntries.push_back(Entry::MoreApps);
    m_shareEntries.push_back(Entry::ReportProblem);
    m_chapters.clear();
    for (const Entry entry : m_chapterEntries)
        m_chapters.push_back(entryText(entry));
    m_shareOptions.clear();
    for (const Entry entry : m_shareEntries)
        m_shareOptions.push_back(entryText(entry));
    setTitle(localized("Settings"));
}

int KPInformationsController::numberOfSectionsInTableView(ui::TableView&) { return 2; }

int KPInformationsController::numberOfRowsInSection(ui::TableView&, int section)
{
    // Any section other than 0 counts as the share section.
    return static_cast<int>(section == 0 ? m_chapters.size() : m_shareOptions.size());
}

std::optional<KPInformationsController::Entry> KPInformationsController::entryAt(ui::IndexPath indexPath) const
{
    const std::vector<Entry>& entries = indexPath.section == 0 ? m_chapterEntries : m_shareEntries;
    // The list is picked before the bounds check. A section outside 0 and 1 picks the share list,
    // but it still gives no entry.
    if (indexPath.section < 0 || indexPath.section > 1 || indexPath.row < 0
        || static_cast<std::size_t>(indexPath.row) >= entries.size())
        return std::nullopt;
    return entries[static_cast<std::size_t>(indexPath.row)];
}

double KPInformationsController::heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) { return rowHeight(); }

double KPInformationsController::heightForHeaderInSection(ui::TableView&, int) { return headerHeight(); }

ui::View* KPInformationsController::viewForHeaderInSection(ui::TableView& tableView, int section)
{
    return makeSectionHeader(
        tableView.frame().width, isPad(), localized(section == 0 ? " Settings" : " Tell your friends about us"));
}

ui::TableViewCell* KPInformationsController::cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    ui::TableViewCell* cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    // Appearance is set only when a cell is made. Reused cells keep it, and only text, icon and
    // label are set each time below.
    if (cell == nullptr) {
        cell = new ui::TableViewCell(ui::TableViewCellStyle::Default, "Cell");
        cell->textLabel()->setTextColor(accent);
        cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
        auto* background = new ui::ImageView({0, 0, tableView.frame().width, rowHeight()});
        background->setImage(ui::Image::named("cell").stretchableImage(5, 0));
        cell->setBackgroundView(background);
    }
    const std::vector<std::string>& rows = indexPath.section == 0 ? m_chapters : m_shareOptions;
    // at() throws for a row past the list; row counts from numberOfRowsInSection stay within it.
    const std::string& text = rows.at(static_cast<std::size_t>(indexPath.row));
    cell->textLabel()->setText(text);
    const std::optional<Entry> entry = entryAt(indexPath);
    const char* icon = entry == Entry::ShareOnFacebook                      ? "fb_icon"
        : entry == Entry::ShareOnTwitter || entry == Entry::FollowOnTwitter ? "twitter_icon"
                                                                            : nullptr;
    // An empty image clears an icon that a reused cell may still show from a social row.
    cell->imageView()->setImage(icon != nullptr ? ui::Image::named(icon) : ui::Image());
    cell->setAccessibilityLabel(text);
    cell->setNeedsLayout();
    return cell;
}

void KPInformationsController::didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    const std::optional<Entry> entry = entryAt(indexPath);
    if (!entry)
        return;
    iTellAFriend& store = *m_services.tellAFriend;
    // Share rows first give the iTellAFriend object the identifier. This loads saved store data or
    // starts a lookup for this version before the row acts.
    if (indexPath.section == 1)
        store.setAppStoreID(storeIdentifier);
    switch (*entry) {
    case Entry::Settings:
        if (ui::NavigationController* navigation = navigationController(); navigation && m_services.makeSettingsScreen)
            navigation->pushViewController(m_services.makeSettingsScreen(), true);
        break;
    case Entry::Help:
        showHelp();
        break;
    case Entry::Received:
        // The received list reads the history path that was resolved at construction.
        if (ui::NavigationController* navigation = navigationController())
            navigation->pushViewController(std::make_shared<ReceivedListController>(m_services.receivedHistory), true);
        break;
    case Entry::TellAFriend:
        tellAFriend();
        break;
    case Entry::ShareOnFacebook:
        shareOnFacebook();
        break;
    case Entry::ShareOnTwitter:
        shareOnTwitter();
        break;
    case Entry::FollowOnTwitter:
        followOnTwitter();
        break;
    case Entry::RateThisApp:
        // When nothing opens the rating page, its address is shown for copying.
        if (!store.rateThisApp())
            showUnopenedAddress(store.ratingAddress());
        break;
    case Entry::GiftThisApp:
        giftThisApp();
        break;
    case Entry::MoreApps:
        // Nothing happens without an artist page; the address is shown only when opening fails.
        if (const std::optional<std::string> page = AppStore::artistPageURL(*m_services.defaults);
            page && !m_services.urls->openURL(*page))
            showUnopenedAddress(*page);
        break;
    case Entry::ReportProblem:
        reportProblem();
        break;
    }
}

void KPInformationsController::showHelp()
{
    ui::MBProgressHUD* hud = ui::MBProgressHUD::showHUDAddedTo(view(), true);
    hud->setLabelText(localized("Loading..."));
    // The path is the store identifier followed by video.txt. An empty address from the content
    // server means there is no server to ask.
    const std::string url
        = ContentServer::urlForPath(stringWithFormat("/%dvideo.txt", {storeIdentifier}), *m_services.defaults);
    if (url.empty()) {
        // No server to ask for the video: the help page that ships with the program.
        ui::MBProgressHUD::hideAllHUDsForView(view(), true);
        showHelpPage();
        return;
    }
    m_services.loader->sendAsynchronousRequest(
        URLRequest::requestWithURL(url, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 5.0),
        [this, alive = std::weak_ptr<bool>(m_alive)](
            const URLResponse& response, const Data& data, const URLError* error) {
            // The screen may be gone by the time the loader answers.
            if (alive.expired())
                return;
            // A five-second request; a failure or any status other than 200 is passed on as empty
            // text.
            const bool answered = error == nullptr && response.statusCode == 200;
            helpAnswered(answered ? std::string(data.begin(), data.end()) : std::string());
        });
}

void KPInformationsController::helpAnswered(const std::string& reply)
{
    // The HUD from showHelp goes first, whatever the reply.
    ui::MBProgressHUD::hideAllHUDsForView(view(), true);
    // A text file ends with a line break; the address is what is inside.
    const std::string address(trimmed(reply));
    // The content server's answer is outside text, and the desktop's opener would as readily
    // start a local file or program: only what a notice may open goes.
    if (KPNotifications::isOpenableAddress(address) && m_services.urls->canOpenURL(address)
        && m_services.urls->openURL(address))
        return;
    // Reached by an empty, refused or unopened reply.
    ui::MBAlertView::alertWithBody(
        localized("Video is currently unavailable, please try again later or check your internet connection."),
        localized("Ok"), {})
        ->addToDisplayQueue();
}

void KPInformationsController::showHelpPage()
{
    const std::filesystem::path page = helpPage();
    std::error_code error;
    // The error_code form reports a missing or unreadable path as false instead of throwing.
    if (!std::filesystem::is_regular_file(page, error)) {
        Log::write("no help page at %s", page.c_str());
        ui::MBAlertView::alertWithBody(
            localized("The help page is missing from this installation."), localized("Ok"), {})
            ->addToDisplayQueue();
        return;
    }
    const std::string address = "file://" + page.string();
    if (!m_services.urls->canOpenURL(address) || !m_services.urls->openURL(address))
        showUnopenedAddress(address);
}

std::filesystem::path KPInformationsController::helpPage() { return Paths::resources() / "help" / "index.html"; }

void KPInformationsController::tellAFriend()
{
    iTellAFriend& store = *m_services.tellAFriend;
    // Without mail set up, the alert offers to open the mail program instead.
    if (!store.canTellAFriend()) {
        showMailConfigurationAlert();
        return;
    }
    m_services.mail->compose(store.tellAFriendController());
}

void KPInformationsController::reportProblem()
{
    if (!m_services.mail->canSendMail()) {
        showMailConfigurationAlert();
        return;
    }
    MailComposer::Message mail;
    // The support address comes from the settings store. The subject is the localized report
    // title, then " for " and the program name.
    mail.recipients = {AppStore::supportAddress(*m_services.defaults)};
    mail.subject = localized("Report a problem") + localizedFormat(" for %@", {localized("Program")});
    // The desktop's mail program does not say whether the mail went: handing the report to it
    // is as far as this screen sees, and the rating prompt follows that.
    if (!m_services.mail->compose(mail)) {
        Log::write("the mail program did not start for the problem report");
        return;
    }
    if (m_services.showRatingPrompt)
        m_services.showRatingPrompt();
}

void KPInformationsController::showUnopenedAddress(const std::string& address)
{
    ui::MBAlertView::alertWithBody(
        localizedFormat("No program on this computer opens this address. Copy it to open it yourself:\n%@", {address}),
        localized("Ok"), {})
        ->addToDisplayQueue();
}

void KPInformationsController::showMailConfigurationAlert()
{
    ui::MBAlertView* alert
        = ui::MBAlertView::alertWithBody(localized("Please configure your Email"), localized("Cancel"), {});
    URLOpener* urls = m_services.urls;
    // Captures the opener rather than the screen, so the button still works after the screen is
    // gone.
    alert->addButtonWithText(localized("Email"), ui::MBAlertViewItemTypePositive, [urls] { urls->openURL("mailto:"); });
    alert->addToDisplayQueue();
}

// The post carries a title, the icon image and the store share link, which is empty without a
// store.
void KPInformationsController::shareOnFacebook()
{
    // The desktop has no native share dialog: straight to the compose sheet.
    m_services.shareOnFacebook(*this,
        {localized("Check out Orbisend"), ui::Image::named("Icon-72@2x.png"), m_services.tellAFriend->shareLinkURL()});
}

void KPInformationsController::shareOnTwitter()
{
    m_services.urls->openURL(
        tweetPageURL(localized("Check out Orbisend by @divevovivad"), m_services.tellAFriend->shareLinkURL()));
}

void KPInformationsController::followOnTwitter() { m_services.urls->openURL(followPageURL(makerScreenName)); }

void KPInformationsController::giftThisApp()
{
    ui::MBAlertView* alert = ui::MBAlertView::alertWithBody(
        localizedFormat("You really enjoy using %@. Your family and friends will love you for giving them this app.",
            {localized("Program")}),
        localized("Cancel"), {});
    iTellAFriend* store = m_services.tellAFriend;
    // The alert only asks for confirmation. The positive button opens the gift page through the
    // iTellAFriend object, and its result is not shown.
    alert->addButtonWithText(localized("Gift"), ui::MBAlertViewItemTypePositive, [store] { store->giftThisApp(); });
    alert->addToDisplayQueue();
}

} // namespace orbisend
