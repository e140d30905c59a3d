/*
 * Runs the main screen, which sits under the media picker for the whole run. viewDidLoad builds
 * the peer link, the window transfer presenter and the transfer engine, then hooks up the settings
 * and cancel notifications; viewDidAppear presents the picker and may start one delayed peer
 * search per process. The engine drives transfers through the TransferLink methods at the bottom,
 * which pass straight to the link's current session and do nothing when there is no link.
 * changedSettings copies the stored defaults into the engine and the overlay each time they
 * change. A shared alive flag lets deferred callbacks skip their work once the controller is gone.
 */
#include "app/screens/PlinkarViewController.h"

#include "app/SendPlan.h"
#include "app/screens/PlinkarAppDelegate.h"
#include "app/screens/UsefulFunctions.h"
#include "app/screens/WindowTransferPresenter.h"
#include "bluetooth/LWServerClientBluetooth.h"
#include "bluetooth/screens/MBAlertConnectionPresenter.h"
#include "bluetooth/screens/PeerPickerScreen.h"
#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "import/KPAssetsManager.h"
#include "info/KPNotifications.h"
#include "info/KPPlayer.h"
#include "picker/screens/ELCAlbumPickerController.h"
#include "picker/screens/ELCImagePickerController.h"
#include "platform/contacts/AddressBook.h"
#include "platform/device/DeviceName.h"
#include "settings/SettingsKeys.h"
#include "settings/screens/KPSettingsController.h"
#include "social/KPDownloadManager.h"
#include "social/screens/DEFacebookComposeViewController.h"
#include "social/screens/KPAlbumsController.h"
#include "transfer/TransferEngine.h"
#include "transfer/screens/LWLoadingView.h"

namespace orbisend {

namespace {

// Process-wide, as the overlay is attached once and the launch search is considered once.
bool pickerAttached = false;
bool startupSearchDone = false;

// Side of the square check box in the confirmation; the alert layout below grows by this plus a
// 4-point gap.
constexpr double checkboxSide = 28;

// One presenter per process, built on first use and shared by every controller; viewDidLoad gives
// it the current notifier each time.
MBAlertConnectionPresenter& connectionPresenter()
{
    static MBAlertConnectionPresenter presenter;
    return presenter;
}

// Depth-first search that returns the first label whose text matches exactly, looking inside
// nested views (labels included) before moving to the next sibling; nullptr when none matches.
ui::Label* findLabelWithText(ui::View& view, const std::string& text)
{
    for (ui::View* child : view.subviews()) {
        if (auto* label = dynamic_cast<ui::Label*>(child); label != nullptr && label->text() == text)
            return label;
        if (ui::Label* found = findLabelWithText(*child, text))
            return found;
    }
    return nullptr;
}

} // namespace

PlinkarViewController::PlinkarViewController(PlinkarAppDelegate& appDelegate, PlinkarServices services)
    : m_owner(appDelegate)
    , m_services(std::move(services))
{ }

// Clearing the flag first makes the picker's pending presentation callback return without touching
// this object.
PlinkarViewController::~PlinkarViewController()
{
    *m_alive = false;
    m_settingsObserver.reset();
    m_cancelObserver.reset();
    if (m_SCBluetooth) {
        m_SCBluetooth->setDelegate(nullptr);
        // The address provider holds a raw pointer to the link, so it is cleared before the link
        // is destroyed.
        setThisDeviceAddresses({});
    }
    // The engine goes before the link it sends through.
    m_engine.reset();
    m_SCBluetooth.reset();
}

void PlinkarViewController::resetProcessFlags()
{
    pickerAttached = false;
    startupSearchDone = false;
}

void PlinkarViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // Runs before m_appDelegate is set, so this first call finds no overlay and neither sends the
    // device name nor sets econom mode; it only loads the flags into m_showSendMsg and
    // m_showReceiveMsg.
    changedSettings();
    m_queue = &OperationQueue::mainQueue();

    const ui::Size screen = UsefulFunctions::sizeForDevice();
    m_background = new ui::ImageView(ui::Rect {0, 0, screen.width, screen.height});
    backgroundSetImageForOrientation(m_owner.window()->orientation());
    view()->addSubview(m_background);

    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_settingsObserver = ScopedObserver(
        center, std::string(NSUserDefaultsDidChangeNotification), [this](const Notification&) { changedSettings(); });
    m_cancelObserver
        = ScopedObserver(center, std::string(CancelNot), [this](const Notification&) { cancelTransfer(); });
    view()->setBackgroundColor(ui::Color::blackColor());
    // The handler holds only a weak reference to m_alive, which expires when this controller is
    // destroyed, so Ctrl+, does nothing afterwards.
    m_owner.window()->setControlKeyHandler(',', [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            showSettings();
    });

    LWServerClientBluetooth::Collaborators collaborators;
    collaborators.sessionFactory = m_services.sessionFactory;
    connectionPresenter().setNotifier(m_services.notifier);
    // An injected presenter takes over both peer-picker questions and connection alerts; otherwise
    // the shared process-wide one does.
    ConnectionAlertPresenter* requests
        = m_services.connectionPresenter != nullptr ? m_services.connectionPresenter : &connectionPresenter();
    collaborators.pickerFactory = [requests] { return std::make_unique<PeerPickerScreen>(requests); };
    collaborators.alertPresenter = requests;
    m_SCBluetooth = std::make_unique<LWServerClientBluetooth>(std::move(collaborators));
    m_SCBluetooth->setDelegate(this);
    setThisDeviceAddresses([link = m_SCBluetooth.get()] { return link->currentSession().ownAddresses(); });

    // Created before the engine, which keeps a reference to it; m_queue must also be set by now,
    // since it is dereferenced below.
    m_presenter = std::make_unique<WindowTransferPresenter>(*this);
    PhotoLibrary& library
        = m_services.library != nullptr ? *m_services.library : KPAssetsManager::defaultAssetsLibrary();
    AddressBook& addressBook = m_services.addressBook != nullptr ? *m_services.addressBook : defaultAddressBook();
    m_engine = std::make_unique<TransferEngine>(TransferEngine::Dependencies {RunLoop::main(), *m_queue, *this,
        *m_presenter, library, addressBook, UserDefaults::standardUserDefaults(), center, Paths::library(),
        FileSystem::posix(), [this] { return configuredDeviceName(); }, UsefulFunctions::isPad(),
        [this] {
            if (m_services.startNotifications)
                m_services.startNotifications();
            else
                KPNotifications::startNotifications();
        },
        frontEndThumbnailThreads, m_services.inhibitor});
    // The engine did not exist during the first changedSettings, so it takes the flags read then.
    m_engine->showSendMsg = m_showSendMsg;
    m_engine->showReceiveMsg = m_showReceiveMsg;

    m_appDelegate = &m_owner;
    removeIfExists(Paths::library() / "tmpFile.mov");
    m_owner.window()->setStatusBarHidden(false);
    m_owner.window()->setStatusBarStyle(ui::StatusBarStyle::BlackTranslucent);

    // The cache is cleared on each load while the setting stays on; nothing here turns it off.
    if (UserDefaults::standardUserDefaults().boolForKey(FacebookCacheKey)) {
        Log::write("clear cache");
        if (m_services.clearCache)
            m_services.clearCache();
        else
            KPDownloadManager::defaultManager().clearCache();
    }
}

void PlinkarViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Runs on every appearance; only the peer search below is limited to once per process.
    openGallery();
    if (startupSearchDone)
        return;
    startupSearchDone = true;
    if (UserDefaults::standardUserDefaults().boolForKey(StartupSearchKey)) {
        // Waits 0.3 s before searching; the check on m_SCBluetooth lets the timer fire safely if
        // the link is gone by then.
        m_startupSearch = Timer::once(RunLoop::main(), 0.3, [this] {
            if (m_SCBluetooth)
                m_SCBluetooth->connectToPeer();
        });
    }
}

void PlinkarViewController::viewDidUnload()
{
    m_settingsObserver.reset();
    m_cancelObserver.reset();
}

void PlinkarViewController::didReceiveMemoryWarning()
{
    ViewController::didReceiveMemoryWarning();
    // Once dropped, the background stays gone; rotation and backgroundSetImageForOrientation skip
    // a null background.
    if (m_background != nullptr) {
        m_background->removeFromSuperview();
        m_background = nullptr;
    }
}

void PlinkarViewController::willAnimateRotationToInterfaceOrientation(
    ui::InterfaceOrientation orientation, double duration)
{
    ViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (m_background != nullptr)
        backgroundSetImageForOrientation(orientation);
}

void PlinkarViewController::backgroundSetImageForOrientation(ui::InterfaceOrientation orientation)
{
    if (m_background == nullptr)
        return;
    const ui::Size size = UsefulFunctions::sizeForDevice();
    // Frames start 20 points up, behind the translucent status bar. In landscape width and height
    // swap: a 320 by 480 device gives a 480 wide, 320 tall frame.
    if (!ui::isLandscape(orientation)) {
        const char* picture = UsefulFunctions::isPad() ? "Default-Portrait"
            : UsefulFunctions::isiPhone5()             ? "Default-568h"
                                                       : "Default";
        m_background->setImage(ui::Image::named(picture));
        m_background->setFrame({0, -20, size.width, size.height});
    } else {
        m_background->setImage(ui::Image::named("Default-Landscape"));
        m_background->setFrame({0, -20, size.height, size.width});
    }
}

void PlinkarViewController::openGallery()
{
    // Starts from the injected picker services and fills only the members left empty with the
    // application's defaults.
    PickerServices pickerServices = m_services.picker;
    if (pickerServices.library == nullptr)
        pickerServices.library = m_services.library;
    if (!pickerServices.makeSocialAlbums)
        pickerServices.makeSocialAlbums
            = [](ELCAlbumPickerController& parent) { return std::make_shared<KPAlbumsController>(parent); };
    if (!pickerServices.presentFacebookComposeSheet)
        pickerServices.presentFacebookComposeSheet = &DEFacebookComposeViewController::presentFrom;
    if (!pickerServices.addFilesToLibrary)
        pickerServices.addFilesToLibrary = [library = pickerServices.library](const std::vector<std::string>& paths) {
            // Every path is checked for a known media type before any import begins, so one
            // unknown file rejects the whole batch and nothing is imported.
            for (const std::string& path : paths)
                if (const Result<AssetType> type = SendPlan::mediaTypeOfFile(path); !type)
                    return Status {Error {type.error()}};
            for (const std::string& path : paths) {
                const Status started
                    = importIntoPhotoLibrary(*library, path, Paths::library(), [path](const Result<std::string>& url) {
                          if (!url)
                              Log::write(
                                  "import: cannot add %s to the photo library: %s", path.c_str(), url.error().c_str());
                      });
                // Stops at the first import that cannot start; imports already started continue.
                // Failures reported later by their callbacks are only logged.
                if (!started)
                    return started;
            }
            return success();
        };
    auto root = std::make_shared<ELCAlbumPickerController>(std::move(pickerServices));
    m_picker = std::make_shared<ELCImagePickerController>(root);
    // The root screen needs its parent's address, which exists only after the image picker is
    // built around it.
    root->setParent(m_picker.get());
    m_picker->setDelegate(m_engine.get());
    std::weak_ptr<bool> alive = m_alive;
    m_owner.viewController()->presentViewController(m_picker, true, [this, alive] {
        // Runs after presentation finishes; it returns if this controller was destroyed or marked
        // dead, or if the picker was dropped meanwhile.
        if (alive.expired() || !*alive.lock() || !m_picker)
            return;
        if (!pickerAttached) {
            // The overlay moves into the picker's view once per process; the app delegate keeps
            // owning it.
            if (LWLoadingView* loadingView = m_owner.loadingView()) {
                m_picker->view()->addSubview(loadingView);
                m_picker->setLoadingView(loadingView);
                loadingView->fixForOrientation(m_owner.window()->orientation());
            }
            pickerAttached = true;
        }
        removeLoadingView();
        // Tells the picker screens the current link state, since they appear after any earlier
        // state notice.
        NotificationCenter::defaultCenter().post(StateNot,
            Value(static_cast<int>(m_SCBluetooth->connected() ? PeerState::Connected : PeerState::Disconnected)), this);
        if (m_background != nullptr) {
            m_background->removeFromSuperview();
            m_background = nullptr;
        }
    });
}

std::string PlinkarViewController::configuredDeviceName() const
{
    const std::optional<std::string> stored = UserDefaults::standardUserDefaults().stringForKey(DeviceNameKey);
    // An empty stored name counts as unset, so the device's own name is used.
    return stored && !stored->empty() ? *stored : deviceName();
}

void PlinkarViewController::changedSettings()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The key serves as a first-run marker: on the first call it is set and the default settings
    // are written, and notifications start only on later calls.
    if (defaults.boolForKey(TovrinTheBest1Key)) {
        if (m_services.startNotifications)
            m_services.startNotifications();
        else
            KPNotifications::startNotifications();
    } else {
        defaults.setBool(true, TovrinTheBest1Key);
        KPSettingsController::configDefaultSettings(defaults);
        defaults.synchronize();
    }

    const std::string name = configuredDeviceName();
    LWLoadingView* overlay = m_appDelegate != nullptr ? m_appDelegate->loadingView() : nullptr;
    // The name goes to the peer only when it differs from the one the overlay shows; for example
    // "Kitchen" on a pad sends "dev/Kitchen/1" and on a phone "dev/Kitchen/0".
    if (overlay != nullptr && overlay->name_device()->text() != name) {
        transferString(stringWithFormat("dev/%@/%d", {name, UsefulFunctions::isPad() ? 1 : 0}));
        overlay->name_device()->setText(name);
    }

    if (m_services.controlSoundEnable)
        m_services.controlSoundEnable();
    else
        KPPlayer::defaultPlayer().controlSoundEnable();

    m_showSendMsg = defaults.boolForKey(SendMsgKey);
    m_showReceiveMsg = defaults.boolForKey(ReceiveMsgKey);
    // Once the engine exists it keeps the live flags, and the accessors below read them from it.
    if (m_engine) {
        m_engine->showSendMsg = m_showSendMsg;
        m_engine->showReceiveMsg = m_showReceiveMsg;
    }
    if (overlay != nullptr)
        overlay->setEconom_mode(defaults.boolForKey(EconomModeKey));
}

void PlinkarViewController::showSettings()
{
    // Nothing covers the picker's screens but what the user is answering.
    if (!m_picker || m_picker->presentedViewController() != nullptr || m_picker->isTransitioning())
        return;
    // If settings are already in the stack, it returns to that screen rather than pushing a second
    // copy.
    for (const std::shared_ptr<ui::ViewController>& screen : m_picker->viewControllers()) {
        if (dynamic_cast<KPSettingsController*>(screen.get()) != nullptr) {
            if (m_picker->topViewController() != screen.get())
                m_picker->popToViewController(screen.get(), true);
            return;
        }
    }
    m_picker->pushViewController(std::make_shared<KPSettingsController>(ui::TableViewStyle::Grouped), true);
}

bool PlinkarViewController::showSendMsg() const { return m_engine ? m_engine->showSendMsg : m_showSendMsg; }

bool PlinkarViewController::showReceiveMsg() const { return m_engine ? m_engine->showReceiveMsg : m_showReceiveMsg; }

void PlinkarViewController::showMessageWithText(const std::string& text, int andTag)
{
    auto* alert = new ui::AlertView(localized("Program"), text, this, localized("No"), {localized("Yes")});
    alert->setTag(andTag);

    auto* label = new ui::Label;
    label->setText(localized("Do not show again"));
    label->setFont(ui::Font::systemFontOfSize(17));
    label->setTextColor(ui::Color::whiteColor());
    label->setBackgroundColor(ui::Color::clearColor());
    label->sizeToFit();

    // Tag matches the alert's, so the click handler knows which key to toggle.
    auto* checkbox = new ui::Button(ui::ButtonType::Custom, {7, 0, checkboxSide, checkboxSide});
    checkbox->setBackgroundColor(ui::Color::clearColor());
    checkbox->setTag(andTag);
    checkbox->setImage(ui::Image::named("unchecked"), ui::StateNormal);
    checkbox->setImage(ui::Image::named("checked"), ui::StateSelected);
    checkbox->addTarget(ui::TouchUpInside | ui::TouchUpOutside,
        [this](ui::Control& sender) { alertCheckboxButtonClicked(static_cast<ui::Button*>(&sender)); });
    alert->addSubview(checkbox);
    alert->addSubview(label);

    // The frame is read and resized only after show(), once the alert has its laid-out size.
    alert->show();
    ui::Rect frame = alert->frame();
    const double extra = checkboxSide + 4;
    // Grows the alert by 32 points and moves it up by 16, so its centre stays where show() placed
    // it.
    alert->setFrame({frame.x, frame.y - extra / 2, frame.width, frame.height + extra});
    alert->setAutoresizingMask(ui::AutoresizingNone);
    alert->layoutIfNeeded();
    double top = 0;
    // Places the box 4 points below the message label, or at the top when that label cannot be
    // found.
    if (const ui::Label* message = findLabelWithText(*alert, text))
        top = message->convertRectTo(message->bounds(), alert).maxY() + 4;
    checkbox->setFrame({7, top, checkboxSide, checkboxSide});
    const ui::Size labelSize = label->frame().size();
    // Puts the label right of the box (7 + 28 = 35) and centres it on it: a 20-point label gets
    // top + 4.
    label->setFrame({35, top + (checkboxSide - labelSize.height) / 2, labelSize.width, labelSize.height});

    m_confirmation = alert;
    m_checkbox = checkbox;
}

void PlinkarViewController::alertCheckboxButtonClicked(ui::Button* button)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Tag 0 toggles the send question's key; any other tag toggles the receive one.
    const std::string_view key = button->tag() != 0 ? ReceiveMsgKey : SendMsgKey;
    // The key's presence, not its stored value, decides the toggle, and the box's selected state
    // is set to match.
    if (!defaults.objectForKey(key).isNull()) {
        defaults.removeObjectForKey(key);
        button->setSelected(true);
    } else {
        defaults.setBool(true, key);
        button->setSelected(false);
    }
    defaults.synchronize();
}

void PlinkarViewController::clickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex)
{
    // Forgets the confirmation only when it is the tracked one; answers from other alerts still
    // reach the engine by tag.
    if (&alertView == m_confirmation) {
        m_confirmation = nullptr;
        m_checkbox = nullptr;
    }
    if (!m_engine)
        return;
    // The confirmation's tag says which question it asked.
    if (alertView.tag() == static_cast<int>(ConfirmationTag::Sending))
        m_engine->alertView(ConfirmationTag::Sending, buttonIndex);
    else if (alertView.tag() == static_cast<int>(ConfirmationTag::Receiving))
        m_engine->alertView(ConfirmationTag::Receiving, buttonIndex);
}

void PlinkarViewController::showMessageWithText(const std::string& text, const Value& type)
{
    // Sent as a two-element array of text and kind, for the picker screens listening for
    // ShowMessageNot.
    NotificationCenter::defaultCenter().post(ShowMessageNot, Value(Value::Array {Value(text), type}), this);
}

void PlinkarViewController::removeLoadingView()
{
    if (m_engine)
        m_engine->removeLoadingView();
}

// A progress of 0 is read as a fraction, not one of the special values, so the bar and its text
// are reset.
void PlinkarViewController::setNullValuesToLoadingView() { m_owner.changeProgressBar(0.0f, ""); }

void PlinkarViewController::transferString(const std::string& text)
{
    if (m_engine)
        m_engine->transferString(text);
}

void PlinkarViewController::cancelTransfer()
{
    if (m_engine)
        m_engine->cancelTransfer();
}

void PlinkarViewController::recieveData(Packet data, const std::string& fromPeer)
{
    if (m_engine)
        m_engine->recieveData(std::move(data), fromPeer);
}

void PlinkarViewController::bluetoothPeerLeft(const std::string& peerID)
{
    if (m_engine)
        m_engine->peerLeft(peerID);
}

// The peer name is empty when there is no link.
void PlinkarViewController::bluetoothChangedState(PeerState state)
{
    if (m_engine)
        m_engine->bluetoothChangedState(state, m_SCBluetooth ? m_SCBluetooth->currentPeerName() : std::string());
}

bool PlinkarViewController::connected() const { return m_SCBluetooth && m_SCBluetooth->connected(); }

// Straight to the session: the packet is framed from where it lies, not copied first.
void PlinkarViewController::sendDataToPeers(std::span<const std::uint8_t> data)
{
    // The session's result is discarded; callers learn nothing of a failed send here.
    if (m_SCBluetooth)
        (void)m_SCBluetooth->currentSession().sendDataToAllPeers(data);
}

void PlinkarViewController::sendPacketsToPeers(std::span<const std::span<const std::uint8_t>> packets)
{
    if (m_SCBluetooth)
        (void)m_SCBluetooth->currentSession().sendPacketsToAllPeers(packets);
}

void PlinkarViewController::sendDataToPeer(const std::string& peer, std::span<const std::uint8_t> data)
{
    if (m_SCBluetooth)
        (void)m_SCBluetooth->currentSession().sendData(data, {peer});
}

void PlinkarViewController::sendPacketsToPeer(
    const std::string& peer, std::span<const std::span<const std::uint8_t>> packets)
{
    if (m_SCBluetooth)
        (void)m_SCBluetooth->currentSession().sendPackets(packets, {peer});
}

std::string PlinkarViewController::peerKey(const std::string& peer) const
{
    // Without a link there is no fingerprint, and an empty string is returned.
    return m_SCBluetooth ? m_SCBluetooth->currentSession().fingerprintForPeer(peer) : std::string();
}

void PlinkarViewController::setReadingPaused(bool paused)
{
    if (m_SCBluetooth)
        m_SCBluetooth->currentSession().setReadingPaused(paused);
}

std::size_t PlinkarViewController::queuedBytes() const
{
    // With no link, nothing is queued, so this reports 0.
    return m_SCBluetooth ? m_SCBluetooth->currentSession().queuedBytes() : 0;
}

void PlinkarViewController::connectToPeer()
{
    if (m_SCBluetooth)
        m_SCBluetooth->connectToPeer();
}

void PlinkarViewController::dissconectFromPeer()
{
    if (m_SCBluetooth)
        m_SCBluetooth->dissconectFromPeer();
}

} // namespace orbisend
