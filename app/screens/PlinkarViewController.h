#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bluetooth/LWServerClientBluetoothDelegate.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "picker/screens/PickerServices.h"
#include "platform/peer/PeerSession.h"
#include "transfer/TransferLink.h"
#include "uikit/AlertView.h"
#include "uikit/ImageView.h"
#include "uikit/ViewController.h"

namespace orbisend {

class DesktopNotifier;

class AddressBook;
class ConnectionAlertPresenter;
class ELCImagePickerController;
class LWServerClientBluetooth;
class OperationQueue;
class PhotoLibrary;
class PlinkarAppDelegate;
class SleepInhibitor;
class TransferEngine;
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
// beneath it for the whole run. It owns the peer link and the transfer engine, applies the
// settings after every change and asks the transfer's questions with a "Do not show again"
// check box. Main thread only.
class PlinkarViewController final : public ui::ViewController,
                                    public LWServerClientBluetoothDelegate,
                                    public TransferLink,
                                    public ui::AlertViewDelegate {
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
    // The yes/no question with its check box; tag 0 sending, 1 receiving.
    void showMessageWithText(const std::string& text, int andTag);
    void alertCheckboxButtonClicked(ui::Button* button);
    // Broadcasts a notice for the picker screens: type is the boxed kind (0 error, 1 success, 2 sticky).
    void showMessageWithText(const std::string& text, const Value& type);
    void removeLoadingView();
    void setNullValuesToLoadingView();
    void transferString(const std::string& text);
    void cancelTransfer();
    // The settings screen on top of the picker (the window's Ctrl+,).
    void showSettings();

    // The confirmation's answer (Part of the transfer): index 1 is "Yes".
    void clickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;

    // LWServerClientBluetoothDelegate
    void recieveData(Packet data, const std::string& fromPeer) override;
    void bluetoothChangedState(PeerState state) override;
    void bluetoothPeerLeft(const std::string& peerID) override;

    // TransferLink over the peer session object.
    bool connected() const override;
    void sendDataToPeers(std::span<const std::uint8_t> data) override;
    void sendPacketsToPeers(std::span<const std::span<const std::uint8_t>> packets) override;
    void sendDataToPeer(const std::string& peer, std::span<const std::uint8_t> data) override;
    void sendPacketsToPeer(const std::string& peer, std::span<const std::span<const std::uint8_t>> packets) override;
    std::string peerKey(const std::string& peer) const override;
    void setReadingPaused(bool paused) override;
    std::size_t queuedBytes() const override;
    void connectToPeer() override;
    void dissconectFromPeer() override;

    LWServerClientBluetooth* SCBluetooth() const { return m_SCBluetooth.get(); }
    TransferEngine* engine() const { return m_engine.get(); }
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
    std::unique_ptr<LWServerClientBluetooth> m_SCBluetooth;
    std::unique_ptr<TransferEngine> m_engine;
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
