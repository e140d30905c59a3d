#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/ApplicationNotifications.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "picker/screens/PickerServices.h"
#include "platform/peer/PeerSession.h"
#include "transfer/PeerTransfer.h"
#include "transfer/TransferPresenter.h"
#include "uikit/AlertView.h"
#include "uikit/ImageView.h"
#include "uikit/ViewController.h"

namespace orbisend {

class DesktopNotifier;

class AddressBook;
class ConnectionAlertPresenter;
class ELCImagePickerController;
class OperationQueue;
class PhotoLibrary;
class PlinkarAppDelegate;
class SleepInhibitor;
class WindowTransferPresenter;

// What the main screen reaches beyond the window. Empty members take the application's shared
// services; tests and front ends put their own in.
struct PlinkarServices {
    // The link sessions (LAN sessions from the command-line options in the window).
    PeerSessionFactory sessionFactory;
    PhotoLibrary* library = nullptr;
    AddressBook* addressBook = nullptr;
    std::function<void()> startNotifications;
    std::function<void()> controlSoundEnable;
    // Empties the social photo download cache.
    std::function<void()> clearCache;
    // Asks about incoming connections; none: the queued alert in the window.
    ConnectionAlertPresenter* connectionPresenter = nullptr;
    // Hears the peer's name and kind as the overlay shows them (front ends that report).
    std::function<void(const std::string& name, bool isPad)> peerShown;
    // What the picker's screens use (photo library, camera, movies, mail, imported files).
    PickerServices picker;
    // Keeps the session awake during transfers; none: the session may sleep.
    SleepInhibitor* inhibitor = nullptr;
    // Tells the desktop of a question asked while the window is not active; none: nobody.
    DesktopNotifier* notifier = nullptr;
};

// The main screen: never seen by itself, it presents the media picker over itself and stays
// beneath it for the whole run. It creates the window's peer transfer (the link and its engine),
// applies the settings after every change and asks the transfer's questions with a "Do not show
// again" check box. Main thread only.
class PlinkarViewController final : public ui::ViewController, public ui::AlertViewDelegate {
public:
    PlinkarViewController(PlinkarAppDelegate& appDelegate, PlinkarServices services);
    ~PlinkarViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload();
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;

    void changedSettings();
    void openGallery();
    void backgroundSetImageForOrientation(ui::InterfaceOrientation orientation);
    // The yes/no question with its check box.
    void showMessageWithText(const std::string& text, ConfirmationTag andTag);
    void alertCheckboxButtonClicked(ui::Button* button);
    // Broadcasts a notice for the picker screens.
    void showMessageWithText(const std::string& text, NoticeKind kind);
    // The same with the kind boxed, as the unattended driver still hands it.
    void showMessageWithText(const std::string& text, const Value& type);
    void removeLoadingView();
    void setNullValuesToLoadingView();
    void transferString(const std::string& text);
    void cancelTransfer();
    // The settings screen on top of the picker (the window's Ctrl+,).
    void showSettings();

    // The confirmation's answer (Part of the transfer): index 1 is "Yes".
    void clickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;

    // The link and its engine, once the view has loaded.
    PeerTransfer* transfer() const { return m_transfer.get(); }
    LWServerClientBluetooth* SCBluetooth() const { return m_transfer ? &m_transfer->bluetooth() : nullptr; }
    TransferEngine* engine() const { return m_transfer ? &m_transfer->engine() : nullptr; }
    ELCImagePickerController* picker() const { return m_picker.get(); }
    ui::ImageView* background() const { return m_background; }
    PlinkarAppDelegate* appDelegate() const { return m_appDelegate; }
    const PlinkarServices& services() const { return m_services; }
    bool showSendMsg() const;
    bool showReceiveMsg() const;
    // The confirmation on screen, if any, and its check box.
    ui::AlertView* confirmation() const { return m_confirmation; }
    ui::Button* confirmationCheckbox() const { return m_checkbox; }

    // The process-wide flags, for tests that start the application more than once.
    static void resetProcessFlags();

private:
    std::string configuredDeviceName() const;

    PlinkarAppDelegate& m_owner;
    PlinkarServices m_services;
    std::unique_ptr<WindowTransferPresenter> m_presenter;
    std::unique_ptr<PeerTransfer> m_transfer;
    OperationQueue* m_queue = nullptr;
    PlinkarAppDelegate* m_appDelegate = nullptr;
    std::shared_ptr<ELCImagePickerController> m_picker;
    ui::ImageView* m_background = nullptr;
    bool m_showSendMsg = false;
    bool m_showReceiveMsg = false;
    ui::AlertView* m_confirmation = nullptr;
    ui::Button* m_checkbox = nullptr;
    ScopedObserver m_settingsObserver;
    ScopedObserver m_cancelObserver;
    Timer m_startupSearch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orbisend
