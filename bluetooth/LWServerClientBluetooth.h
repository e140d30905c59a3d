#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bluetooth/ConnectionAlertPresenter.h"
#include "bluetooth/LWServerClientBluetoothDelegate.h"
#include "bluetooth/PeerPicker.h"
#include "bluetooth/RememberedPeers.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "platform/peer/PeerSession.h"

namespace orbisend {

// The application's one link to a nearby device: keeps an available peer session, offers the
// peer picker, answers connection requests (a remembered device, by its name and its key, without
// asking; others through a queued alert, with a warning when a remembered name comes with another
// key), remembers connected devices ("peers.plist" and the keys beside it) and hands every state
// change and packet to its delegate. It knows nothing of the transfer protocol. Main thread only.
class LWServerClientBluetooth final : public PeerSessionDelegate, public PeerPickerDelegate {
public:
    static constexpr const char* sessionIdentifier = "MTBluetoothSessionID";

    struct Collaborators {
        PeerSessionFactory sessionFactory;
        PeerPickerFactory pickerFactory;
        ConnectionAlertPresenter* alertPresenter = nullptr; // none: unknown devices are declined
        RunLoop* loop = nullptr; // none: RunLoop::main()
        NotificationCenter* center = nullptr; // none: the default centre
        std::optional<std::filesystem::path> peersFile; // none: "peers.plist" in the Library folder
    };

    explicit LWServerClientBluetooth(Collaborators collaborators);
    ~LWServerClientBluetooth() override;
    LWServerClientBluetooth(const LWServerClientBluetooth&) = delete;
    LWServerClientBluetooth& operator=(const LWServerClientBluetooth&) = delete;

    // The remembered names (the field keeps the product's name; it holds names).
    const std::vector<std::string>& peerIDs() const { return m_remembered.names(); }
    const RememberedPeers& rememberedPeers() const { return m_remembered; }
    const std::optional<std::string>& recievePeerID() const { return m_recievePeerID; }
    PeerPicker* peerPicker() const { return m_peerPicker.get(); }
    // The session, created (and made available) if there is none.
    PeerSession& currentSession();
    LWServerClientBluetoothDelegate* delegate() const { return m_delegate; }
    void setDelegate(LWServerClientBluetoothDelegate* delegate) { m_delegate = delegate; }
    bool connected() const { return m_connected.load(); }
    const std::string& currentPeerName() const { return m_currentPeerName; }

    void teardownSession();
    void reopenSession();
    // Shows the peer picker.
    void connectToPeer();
    void dissconectFromPeer();
    // To every connected peer; failures are ignored.
    void sendDataToPeers(const Data& data);
    // True when name was new (and the file was written).
    bool savePeerDisplayName(const std::string& name);
    // False when the name stays trusted with the key it had.
    bool rememberKeyOf(const std::string& name, const std::string& key);

    // Peer picker delegate.
    PeerSession& sessionForConnectionType(PeerPicker& picker, int connectionType) override;
    void didConnectPeer(PeerPicker& picker, const std::string& peerID, PeerSession& toSession) override;
    void peerPickerControllerDidCancel(PeerPicker& picker) override;
    std::string questionForConnectionRequest(
        PeerPicker& picker, PeerSession& session, const std::string& peerID) override;
    bool acceptsWithoutAsking(PeerPicker& picker, PeerSession& session, const std::string& peerID) override;
    std::string keyChangeWarning(PeerPicker& picker, PeerSession& session, const std::string& peerID) override;
    void approveKey(const std::string& fingerprint) override;

    // Session delegate.
    void peerDidChangeState(PeerSession& session, const std::string& peerID, PeerState state) override;
    void didReceiveConnectionRequestFromPeer(PeerSession& session, const std::string& peerID) override;
    void connectionWithPeerFailed(PeerSession& session, const std::string& peerID, const std::string& error) override;
    void didFailWithError(PeerSession& session, const std::string& error) override;

    // Session data receive handler.
    void receiveData(Packet data, const std::string& fromPeer, PeerSession& inSession, void* context);

private:
    // The name a peer is remembered and shown by.
    static std::string rememberedNameOf(PeerSession& session, const std::string& peerID);
    // Lets go of the picker without destroying it inside one of its own calls.
    void forgetPeerPicker();

    Collaborators m_collaborators;
    RunLoop& m_loop;
    NotificationCenter& m_center;
    RememberedPeers m_remembered;
    // Keys the user agreed to in place of the one remembered for a name; the pin changes to one
    // of these only, once its link is up.
    std::set<std::string> m_approvedKeys;
    std::optional<std::string> m_recievePeerID;
    std::shared_ptr<PeerPicker> m_peerPicker;
    std::unique_ptr<PeerSession> m_currentSession;
    LWServerClientBluetoothDelegate* m_delegate = nullptr;
    std::atomic<bool> m_connected {false};
    std::string m_currentPeerName;
    std::set<std::string> m_connectedPeers;

    ScopedObserver m_foregroundObserver;
    ScopedObserver m_backgroundObserver;
    // Flips when this object goes, so alert answers and delayed dismissals that outlive it do nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orbisend
