#include "app/screens/PlinkarViewController.h"

#include "app/SendPlan.h"
#include "app/screens/PlinkarAppDelegate.h"
#include "app/screens/UsefulFunctions.h"
#include "app/screens/WindowTransferPresenter.h"
#include "bluetooth/LWServerClientBluetooth.h"
#include "bluetooth/screens/MBAlertConnectionPresenter.h"
#include "bluetooth/screens/PeerPickerScreen.h"
#include "common/NotificationObjects.h"
#include "common/screens/ConnectionButton.h"
#include "contacts/screens/SMContactsSelector.h"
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
#include "info/screens/KPInformationsController.h"
#include "picker/screens/ELCAlbumPickerController.h"
#include "picker/screens/ELCImagePickerController.h"
#include "platform/contacts/AddressBook.h"
#include "platform/device/DeviceName.h"
#include "platform/qt/QtImages.h"
#include "settings/SettingsKeys.h"
#include "settings/screens/KPSettingsController.h"
#include "social/FBConfiguration.h"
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

constexpr double checkboxSide = 28;

MBAlertConnectionPresenter& connectionPresenter()
{
    static MBAlertConnectionPresenter presenter;
    return presenter;
}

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

PlinkarViewController::~PlinkarViewController()
{
    *m_alive = false;
    m_settingsObserver.reset();
    m_cancelObserver.reset();
    if (m_transfer)
        setThisDeviceAddresses({});
    m_transfer.reset();
}

void PlinkarViewController::resetProcessFlags()
{
    pickerAttached = false;
    startupSearchDone = false;
}

void PlinkarViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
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
    m_owner.window()->setControlKeyHandler(',', [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            showSettings();
    });

    LWServerClientBluetooth::Collaborators collaborators;
    collaborators.sessionFactory = m_services.sessionFactory;
    connectionPresenter().setNotifier(m_services.notifier);
    ConnectionAlertPresenter* requests
        = m_services.connectionPresenter != nullptr ? m_services.connectionPresenter : &connectionPresenter();
    collaborators.pickerFactory = [requests] { return std::make_unique<PeerPickerScreen>(requests); };
    collaborators.alertPresenter = requests;
    m_presenter = std::make_unique<WindowTransferPresenter>(*this);
    PhotoLibrary& library
        = m_services.library != nullptr ? *m_services.library : KPAssetsManager::defaultAssetsLibrary();
    AddressBook& addressBook = m_services.addressBook != nullptr ? *m_services.addressBook : defaultAddressBook();
    m_transfer = std::make_unique<PeerTransfer>(std::move(collaborators), [&](TransferLink& link) {
        return TransferEngine::Dependencies {RunLoop::main(), *m_queue, link, *m_presenter, library, addressBook,
            UserDefaults::standardUserDefaults(), center, Paths::library(), FileSystem::posix(),
            [this] { return configuredDeviceName(); }, UsefulFunctions::isPad(),
            [this] {
                if (m_services.startNotifications)
                    m_services.startNotifications();
                else
                    KPNotifications::startNotifications();
            },
            frontEndThumbnailThreads, m_services.inhibitor};
    });
    setThisDeviceAddresses([transfer = m_transfer.get()] { return transfer->ownAddresses(); });
    setSocialAlbumSettings({[] { return KPDownloadManager::defaultManager().cacheSize(); },
        [] { KPDownloadManager::defaultManager().clearCache(); }, std::string(FBConfiguration::defaultGraphURL),
        [](std::string_view address) { return FBConfiguration::normaliseAddress(address).has_value(); }});
    m_transfer->engine().showSendMsg = m_showSendMsg;
    m_transfer->engine().showReceiveMsg = m_showReceiveMsg;

    m_appDelegate = &m_owner;
    removeIfExists(Paths::library() / "tmpFile.mov");
    m_owner.window()->setStatusBarHidden(false);
    m_owner.window()->setStatusBarStyle(ui::StatusBarStyle::BlackTranslucent);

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
    openGallery();
    if (startupSearchDone)
        return;
    startupSearchDone = true;
    if (UserDefaults::standardUserDefaults().boolForKey(StartupSearchKey)) {
        m_startupSearch = Timer::once(RunLoop::main(), 0.3, [this] {
            if (m_transfer)
                m_transfer->connectToPeer();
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
    PickerServices pickerServices = m_services.picker;
    if (pickerServices.library == nullptr)
        pickerServices.library = m_services.library;
    if (!pickerServices.makeSocialAlbums)
        pickerServices.makeSocialAlbums
            = [](PhotoGridHost& host) { return std::make_shared<KPAlbumsController>(host); };
    if (!pickerServices.makeContactsSelector)
        pickerServices.makeContactsSelector
            = [](const PickerServices& from, SMContactsSelectorDelegate& delegate, SMContactsSelectorParent& parent) {
                  ContactsServices services;
                  services.center = from.center;
                  services.urls = from.urls;
                  services.playSound = from.playSound;
                  services.showConnectionButton
                      = [](ui::NavigationItem& item, PeerState state, std::function<void()> action) {
                            showConnectionButton(item, state, std::move(action));
                        };
                  auto selector = std::make_shared<SMContactsSelector>(services);
                  selector->setDelegate(&delegate);
                  selector->setParent(&parent);
                  selector->setRequestData(static_cast<int>(DataRequest::VCards));
                  selector->setShowModal(true);
                  selector->setShowCheckButton(true);
                  return selector;
              };
    if (!pickerServices.makeInformationScreen)
        pickerServices.makeInformationScreen = [](const PickerServices& from) {
            InformationServices services;
            services.urls = from.urls;
            services.mail = from.mail;
            if (from.presentFacebookComposeSheet)
                services.shareOnFacebook = [present = from.presentFacebookComposeSheet](
                                               ui::ViewController& screen, const FacebookSharePost& post) {
                    present(screen, post.text, imageFromQImage(post.image.qImage()), post.link);
                };
            services.makeSettingsScreen
                = [] { return std::make_shared<KPSettingsController>(ui::TableViewStyle::Grouped); };
            return std::make_shared<KPInformationsController>(services);
        };
    if (!pickerServices.presentFacebookComposeSheet)
        pickerServices.presentFacebookComposeSheet = &DEFacebookComposeViewController::presentFrom;
    if (!pickerServices.addFilesToLibrary)
        pickerServices.addFilesToLibrary = [library = pickerServices.library](const std::vector<std::string>& paths) {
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
                if (!started)
                    return started;
            }
            return success();
        };
    auto root = std::make_shared<ELCAlbumPickerController>(std::move(pickerServices));
    m_picker = std::make_shared<ELCImagePickerController>(root);
    root->setParent(m_picker.get());
    m_picker->setDelegate(m_transfer ? &m_transfer->picks() : nullptr);
    std::weak_ptr<bool> alive = m_alive;
    m_owner.viewController()->presentViewController(m_picker, true, [this, alive] {
        if (alive.expired() || !*alive.lock() || !m_picker)
            return;
        if (!pickerAttached) {
            if (LWLoadingView* loadingView = m_owner.loadingView()) {
                m_picker->view()->addSubview(loadingView);
                m_picker->setLoadingView(loadingView, [loadingView](ui::InterfaceOrientation orientation) {
                    loadingView->fixForOrientation(orientation);
                });
                loadingView->fixForOrientation(m_owner.window()->orientation());
            }
            pickerAttached = true;
        }
        removeLoadingView();
        NotificationCenter::defaultCenter().post(StateNot,
            stateNotObject(m_transfer && m_transfer->connected() ? PeerState::Connected : PeerState::Disconnected),
            this);
        if (m_background != nullptr) {
            m_background->removeFromSuperview();
            m_background = nullptr;
        }
    });
}

std::string PlinkarViewController::configuredDeviceName() const
{
    const std::optional<std::string> stored = UserDefaults::standardUserDefaults().stringForKey(DeviceNameKey);
    return stored && !stored->empty() ? *stored : deviceName();
}

void PlinkarViewController::changedSettings()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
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
    if (m_transfer) {
        m_transfer->engine().showSendMsg = m_showSendMsg;
        m_transfer->engine().showReceiveMsg = m_showReceiveMsg;
    }
    if (overlay != nullptr)
        overlay->setEconom_mode(defaults.boolForKey(EconomModeKey));
}

void PlinkarViewController::showSettings()
{
    // Nothing covers the picker's screens but what the user is answering.
    if (!m_picker || m_picker->presentedViewController() != nullptr || m_picker->isTransitioning())
        return;
    for (const std::shared_ptr<ui::ViewController>& screen : m_picker->viewControllers()) {
        if (dynamic_cast<KPSettingsController*>(screen.get()) != nullptr) {
            if (m_picker->topViewController() != screen.get())
                m_picker->popToViewController(screen.get(), true);
            return;
        }
    }
    m_picker->pushViewController(std::make_shared<KPSettingsController>(ui::TableViewStyle::Grouped), true);
}

bool PlinkarViewController::showSendMsg() const
{
    return m_transfer ? m_transfer->engine().showSendMsg : m_showSendMsg;
}

bool PlinkarViewController::showReceiveMsg() const
{
    return m_transfer ? m_transfer->engine().showReceiveMsg : m_showReceiveMsg;
}

void PlinkarViewController::showMessageWithText(const std::string& text, ConfirmationTag andTag)
{
    auto* alert = new ui::AlertView(localized("Program"), text, this, localized("No"), {localized("Yes")});
    alert->setTag(static_cast<int>(andTag));

    auto* label = new ui::Label;
    label->setText(localized("Do not show again"));
    label->setFont(ui::Font::systemFontOfSize(17));
    label->setTextColor(ui::Color::whiteColor());
    label->setBackgroundColor(ui::Color::clearColor());
    label->sizeToFit();

    auto* checkbox = new ui::Button(ui::ButtonType::Custom, {7, 0, checkboxSide, checkboxSide});
    checkbox->setBackgroundColor(ui::Color::clearColor());
    checkbox->setTag(static_cast<int>(andTag));
    checkbox->setImage(ui::Image::named("unchecked"), ui::StateNormal);
    checkbox->setImage(ui::Image::named("checked"), ui::StateSelected);
    checkbox->addTarget(ui::TouchUpInside | ui::TouchUpOutside,
        [this](ui::Control& sender) { alertCheckboxButtonClicked(static_cast<ui::Button*>(&sender)); });
    alert->addSubview(checkbox);
    alert->addSubview(label);

    alert->show();
    ui::Rect frame = alert->frame();
    const double extra = checkboxSide + 4;
    alert->setFrame({frame.x, frame.y - extra / 2, frame.width, frame.height + extra});
    alert->setAutoresizingMask(ui::AutoresizingNone);
    alert->layoutIfNeeded();
    double top = 0;
    if (const ui::Label* message = findLabelWithText(*alert, text))
        top = message->convertRectTo(message->bounds(), alert).maxY() + 4;
    checkbox->setFrame({7, top, checkboxSide, checkboxSide});
    const ui::Size labelSize = label->frame().size();
    label->setFrame({35, top + (checkboxSide - labelSize.height) / 2, labelSize.width, labelSize.height});

    m_confirmation = alert;
    m_checkbox = checkbox;
}

void PlinkarViewController::alertCheckboxButtonClicked(ui::Button* button)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const std::string_view key
        = button->tag() == static_cast<int>(ConfirmationTag::Receiving) ? ReceiveMsgKey : SendMsgKey;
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
    if (&alertView == m_confirmation) {
        m_confirmation = nullptr;
        m_checkbox = nullptr;
    }
    if (!m_transfer)
        return;
    // The confirmation's tag says which question it asked.
    if (alertView.tag() == static_cast<int>(ConfirmationTag::Sending))
        m_transfer->answer(ConfirmationTag::Sending, buttonIndex);
    else if (alertView.tag() == static_cast<int>(ConfirmationTag::Receiving))
        m_transfer->answer(ConfirmationTag::Receiving, buttonIndex);
}

void PlinkarViewController::showMessageWithText(const std::string& text, NoticeKind kind)
{
    NotificationCenter::defaultCenter().post(ShowMessageNot, noticeObject(text, kind), this);
}

void PlinkarViewController::showMessageWithText(const std::string& text, const Value& type)
{
    if (const std::optional<Notice> notice = noticeOf(Value(Value::Array {Value(text), type})))
        showMessageWithText(notice->text, notice->kind);
}

void PlinkarViewController::removeLoadingView()
{
    if (m_transfer)
        m_transfer->engine().removeLoadingView();
}

void PlinkarViewController::setNullValuesToLoadingView() { m_owner.changeProgressBar(0.0f, ""); }

void PlinkarViewController::transferString(const std::string& text)
{
    if (m_transfer)
        m_transfer->engine().transferString(text);
}

void PlinkarViewController::cancelTransfer()
{
    if (m_transfer)
        m_transfer->engine().cancelTransfer();
}

} // namespace orbisend
