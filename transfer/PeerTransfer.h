#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bluetooth/LWServerClientBluetooth.h"
#include "bluetooth/LWServerClientBluetoothDelegate.h"
#include "common/ELCImagePickerControllerDelegate.h"
#include "transfer/TransferEngine.h"
#include "transfer/TransferLink.h"

namespace orbisend {

// The peer link and the transfer engine over it, assembled once: it owns the link's session
// object, the engine, the adapter that lets the engine send through the session and the
// forwarding of packets and state changes from the session to the engine. The window and the
// command line each create one; no packet passes through a screen. Main thread only.
class PeerTransfer final : private LWServerClientBluetoothDelegate, private TransferLink {
public:
    // The engine's collaborators, given the link it sends through (this object).
    using EngineWiring = std::function<TransferEngine::Dependencies(TransferLink& link)>;

    PeerTransfer(LWServerClientBluetooth::Collaborators link, const EngineWiring& engine);
    ~PeerTransfer() override;
    PeerTransfer(const PeerTransfer&) = delete;
    PeerTransfer& operator=(const PeerTransfer&) = delete;

    // Hears every change of the link's state once the engine has followed it.
    void setStateHandler(std::function<void(PeerState state)> handler) { m_stateChanged = std::move(handler); }
    // What front ends without screens follow: progress, stored items, the end of a sending.
    void setEvents(TransferEvents events) { m_engine->setEvents(std::move(events)); }

    // The link: its state, the peer, this device's addresses, the search and the hang-up.
    bool connected() const override;
    const std::string& currentPeerName() const { return m_bluetooth->currentPeerName(); }
    std::vector<std::string> ownAddresses() { return m_bluetooth->currentSession().ownAddresses(); }
    // Bytes handed over to send that the network has not taken yet.
    std::size_t queuedBytes() const override;
    void connectToPeer() override;
    void dissconectFromPeer() override;

    // Where the picker's screens hand what the user picked to send.
    ELCImagePickerControllerDelegate& picks() { return *m_engine; }
    // The confirmation's answer; index 1 is "Yes".
    void answer(ConfirmationTag tag, int buttonIndex) { m_engine->alertView(tag, buttonIndex); }

    LWServerClientBluetooth& bluetooth() const { return *m_bluetooth; }
    TransferEngine& engine() const { return *m_engine; }

private:
    // From the session object.
    void recieveData(Packet data, const std::string& fromPeer) override;
    void bluetoothChangedState(PeerState state) override;
    void bluetoothPeerLeft(const std::string& peerID) override;

    // To the session, for the engine. Packets are framed from where they lie, not copied first.
    void sendDataToPeers(std::span<const std::uint8_t> data) override;
    void sendPacketsToPeers(std::span<const std::span<const std::uint8_t>> packets) override;
    void sendDataToPeer(const std::string& peer, std::span<const std::uint8_t> data) override;
    void sendPacketsToPeer(const std::string& peer, std::span<const std::span<const std::uint8_t>> packets) override;
    std::size_t packetRoom() const override;
    void sendLaidOutPacketsToPeer(const std::string& peer, const LaidOutPackets& packets) override;
    void sendLaidOutPacketsToPeers(const LaidOutPackets& packets) override;
    std::string peerKey(const std::string& peer) const override;
    void setReadingPaused(bool paused) override;

    std::unique_ptr<LWServerClientBluetooth> m_bluetooth;
    std::unique_ptr<TransferEngine> m_engine;
    std::function<void(PeerState state)> m_stateChanged;
};

} // namespace orbisend
