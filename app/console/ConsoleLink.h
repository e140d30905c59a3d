#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/console/CliCommand.h"
#include "app/console/ConsolePresenter.h"
#include "bluetooth/HeadlessPeerPicker.h"
#include "bluetooth/LWServerClientBluetooth.h"
#include "bluetooth/LWServerClientBluetoothDelegate.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "transfer/TransferEngine.h"

namespace orbisend {

// The link session of the sending and receiving commands: the peer session object, the transfer
// engine over it and the console presenter, and the way the process ends once the last control
// message has left. Main thread only.
class ConsoleLink final : public LWServerClientBluetoothDelegate, public TransferLink {
public:
    struct Hooks {
        std::function<void(PeerState state)> stateChanged;
        // The picker's list of peers changed while browsing.
        std::function<void()> peersChanged;
    };

    ConsoleLink(CliContext& context, PhotoLibrary& library, ConsolePresenter::Options presenterOptions,
        TransferEvents events, Hooks hooks);
    ~ConsoleLink() override;

    enum class Ending { Now, AfterPeerLeaves };
    // Ends the process with code, printing message (to stderr unless it is a success), once what
    // was sent has left; AfterPeerLeaves waits (up to a second) for the peer to close the link.
    void finish(int code, const std::string& message = {}, Ending ending = Ending::Now);
    bool finished() const { return m_finished; }

    ConsolePresenter& presenter() { return *m_presenter; }
    LWServerClientBluetooth& bluetooth() { return *m_bluetooth; }
    TransferEngine& engine() { return *m_engine; }
    HeadlessPeerPicker* picker() const { return m_picker; }

    // TransferLink over the peer session object.
    bool connected() const override;
    void sendDataToPeers(std::span<const std::uint8_t> data) override;
    void sendPacketsToPeers(std::span<const std::span<const std::uint8_t>> packets) override;
    void sendDataToPeer(const std::string& peer, std::span<const std::uint8_t> data) override;
    void sendPacketsToPeer(const std::string& peer, std::span<const std::span<const std::uint8_t>> packets) override;
    void setReadingPaused(bool paused) override;
    std::size_t queuedBytes() const override;
    std::string peerKey(const std::string& peer) const override;
    void connectToPeer() override;
    void dissconectFromPeer() override;

    // LWServerClientBluetoothDelegate
    void recieveData(Packet data, const std::string& fromPeer) override;
    void bluetoothChangedState(PeerState state) override;
    void bluetoothPeerLeft(const std::string& peerID) override;

private:
    void quitWhenFlushed(int code, int ticks);

    CliContext& m_context;
    Hooks m_hooks;
    NotificationCenter& m_center = NotificationCenter::defaultCenter();
    std::unique_ptr<ConsolePresenter> m_presenter;
    std::unique_ptr<OperationQueue> m_queue;
    std::unique_ptr<LWServerClientBluetooth> m_bluetooth;
    std::unique_ptr<TransferEngine> m_engine;
    HeadlessPeerPicker* m_picker = nullptr;
    Timer m_settleTimer;
    bool m_finished = false;
    bool m_waitForPeer = false;
};

// An absent confirmation key reads as the first-run default (asking), not as "off": a fresh home
// must not accept everything silently.
bool settingOrFirstRunYes(std::string_view key);

} // namespace orbisend
