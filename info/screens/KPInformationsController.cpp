#include "info/screens/KPInformationsController.h"

#include "common/screens/ScreenBackdrop.h"
#include "foundation/AsciiText.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "info/AppStore.h"
#include "info/ContentServer.h"
#include "info/KPNotifications.h"
#include "info/iTellAFriend.h"
#include "platform/device/MailComposer.h"
#include "platform/device/URLOpener.h"
#include "platform/net/URLLoader.h"
#include "settings/screens/KPSettingsController.h"
#include "social/FBSession.h"
#include "social/FBURLEncoding.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/ImageView.h"
#include "uikit/MBAlertView.h"
#include "uikit/MBProgressHUD.h"
#include "uikit/NavigationController.h"
#include "uikit/Window.h"

namespace orbisend {

namespace {

const ui::Color accent = ui::Color::rgb255(46, 203, 243);
constexpr const char* twitterAddress = "https://twitter.com";
constexpr const char* makerScreenName = "divevovivad";

enum class Entry {
    Settings,
    Help,
    TellAFriend,
    ShareOnFacebook,
    ShareOnTwitter,
    FollowOnTwitter,
    RateThisApp,
    GiftThisApp,
    MoreApps,
    ReportProblem,
};

std::optional<Entry> entryAt(ui::IndexPath indexPath)
{
    static constexpr Entry chapters[] = {Entry::Settings, Entry::Help};
    static constexpr Entry shares[] = {Entry::TellAFriend, Entry::ShareOnFacebook, Entry::ShareOnTwitter,
        Entry::FollowOnTwitter, Entry::RateThisApp, Entry::GiftThisApp, Entry::MoreApps, Entry::ReportProblem};
    if (indexPath.section == 0 && indexPath.row >= 0 && indexPath.row < 2)
        return chapters[indexPath.row];
    if (indexPath.section == 1 && indexPath.row >= 0 && indexPath.row < 8)
        return shares[indexPath.row];
    return std::nullopt;
}

bool isPad()
{
    const ui::Window* window = ui::Window::mainWindow();
    return window != nullptr && window->isPad();
}

double rowHeight() { return isPad() ? 75 : 57; }
double headerHeight() { return isPad() ? 59 : 31; }

// The social network's login with the permissions the compose sheet posts with.
void logInToShareOnFacebook(ui::ViewController&, const FacebookSharePost&)
{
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
    if (!services.makeSettingsScreen)
        services.makeSettingsScreen
            = [] { return std::make_shared<KPSettingsController>(ui::TableViewStyle::Grouped); };
    return services;
}

KPInformationsController::KPInformationsController(InformationServices services)
    : m_services(services.resolved())
{ }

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
    m_reloadTimer = Timer::once(RunLoop::main(), 0.5, [this] { m_tableView->reloadData(); });

    addSwipeBack(*this, *m_tableView);

    m_chapters = {localized("Settings"), localized("Help")};
    m_shareOptions = {localized("Tell a Friend"), localized("Share on Facebook"), localized("Share on Twitter"),
        localized("Follow @tovrin"), localized("Rate this App"), localized("Gift This App"), localized("More Apps"),
        localized("Report a problem")};
    setTitle(localized("Settings"));
}

int KPInformationsController::numberOfSectionsInTableView(ui::TableView&) { return 2; }

int KPInformationsController::numberOfRowsInSection(ui::TableView&, int section)
{
    return static_cast<int>(section == 0 ? m_chapters.size() : m_shareOptions.size());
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
    if (cell == nullptr) {
        cell = new ui::TableViewCell(ui::TableViewCellStyle::Default, "Cell");
        cell->textLabel()->setTextColor(accent);
        cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
        auto* background = new ui::ImageView({0, 0, tableView.frame().width, rowHeight()});
        background->setImage(ui::Image::named("cell").stretchableImage(5, 0));
        cell->setBackgroundView(background);
    }
    const std::vector<std::string>& rows = indexPath.section == 0 ? m_chapters : m_shareOptions;
    const std::string& text = rows.at(static_cast<std::size_t>(indexPath.row));
    cell->textLabel()->setText(text);
    const std::optional<Entry> entry = entryAt(indexPath);
    const char* icon = entry == Entry::ShareOnFacebook                      ? "fb_icon"
        : entry == Entry::ShareOnTwitter || entry == Entry::FollowOnTwitter ? "twitter_icon"
                                                                            : nullptr;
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
    if (indexPath.section == 1)
        store.setAppStoreID(storeIdentifier);
    switch (*entry) {
    case Entry::Settings:
        if (ui::NavigationController* navigation = navigationController())
            navigation->pushViewController(m_services.makeSettingsScreen(), true);
        break;
    case Entry::Help:
        showHelp();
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
        store.rateThisApp();
        break;
    case Entry::GiftThisApp:
        giftThisApp();
        break;
    case Entry::MoreApps:
        m_services.urls->openURL(AppStore::artistPageURL(*m_services.defaults));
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
    const std::string url
        = ContentServer::urlForPath(stringWithFormat("/%dvideo.txt", {storeIdentifier}), *m_services.defaults);
    if (url.empty()) {
        Log::write("no content server: no help video");
        helpAnswered({});
        return;
    }
    m_services.loader->sendAsynchronousRequest(
        URLRequest::requestWithURL(url, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 5.0),
        [this, alive = std::weak_ptr<bool>(m_alive)](
            const URLResponse& response, const Data& data, const URLError* error) {
            if (alive.expired())
                return;
            const bool answered = error == nullptr && response.statusCode == 200;
            helpAnswered(answered ? std::string(data.begin(), data.end()) : std::string());
        });
}

void KPInformationsController::helpAnswered(const std::string& reply)
{
    ui::MBProgressHUD::hideAllHUDsForView(view(), true);
    // A text file ends with a line break; the address is what is inside.
    const std::string address(trimmed(reply));
    // The content server's answer is outside text, and the desktop's opener would as readily
    // start a local file or program: only what a notice may open goes.
    if (KPNotifications::isOpenableAddress(address) && m_services.urls->canOpenURL(address)
        && m_services.urls->openURL(address))
        return;
    ui::MBAlertView::alertWithBody(
        localized("Video is currently unavailable, please try again later or check your internet connection."),
        localized("Ok"), {})
        ->addToDisplayQueue();
}

void KPInformationsController::tellAFriend()
{
    iTellAFriend& store = *m_services.tellAFriend;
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
    mail.recipients = {AppStore::supportAddress(*m_services.defaults)};
    mail.subject = localized("Report a problem") + localizedFormat(" for %@", {localized("Program")});
    // The desktop's mail program does not say whether the mail went, so the rating prompt that
    // follows a sent report on the phone has nothing to follow here.
    m_services.mail->compose(mail);
}

void KPInformationsController::showMailConfigurationAlert()
{
    ui::MBAlertView* alert
        = ui::MBAlertView::alertWithBody(localized("Please configure your Email"), localized("Cancel"), {});
    URLOpener* urls = m_services.urls;
    alert->addButtonWithText(localized("Email"), ui::MBAlertViewItemTypePositive, [urls] { urls->openURL("mailto:"); });
    alert->addToDisplayQueue();
}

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
    alert->addButtonWithText(localized("Gift"), ui::MBAlertViewItemTypePositive, [store] { store->giftThisApp(); });
    alert->addToDisplayQueue();
}

std::string KPInformationsController::tweetPageURL(const std::string& text, const std::string& link)
{
    if (link.empty())
        return std::string(twitterAddress) + "/intent/tweet?" + FBQueryString({{"text", text}});
    return std::string(twitterAddress) + "/intent/tweet?" + FBQueryString({{"text", text}, {"url", link}});
}

std::string KPInformationsController::followPageURL(const std::string& screenName)
{
    return std::string(twitterAddress) + "/intent/follow?" + FBQueryString({{"screen_name", screenName}});
}

} // namespace orbisend
