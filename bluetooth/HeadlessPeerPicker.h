#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/ConnectionAlertPresenter.h"
#include "bluetooth/PeerPicker.h"
#include "foundation/Result.h"

namespace orbisend {

// The peer picker without a screen: the list, the connecting and waiting states and the
// answers to incoming requests, driven through plain calls. The command line uses it as it is;
// the window's picker screen draws one and forwards the user's taps to it.
class HeadlessPeerPicker final : public PeerPicker {
public:
    enum class Phase { Hidden, Browsing, Connecting, WaitingForAnswer, Connected };
    struct Peer {
        std::string peerID;
        std::string displayName;
        std::string fingerprint; // as the peer announces it; proven when it links
        bool operator==(const Peer&) const = default;
    };

    // requestPresenter asks about devices that ask to connect while the picker is up; without
    // one they are declined.
    explicit HeadlessPeerPicker(ConnectionAlertPresenter* requestPresenter = nullptr, double connectTimeout = 30.0);
    ~HeadlessPeerPicker() override;

    void setDelegate(PeerPickerDelegate* delegate) override { m_delegate = delegate; }
    void setConnectionTypesMask(int mask) override { m_connectionTypes = mask; }
    void show() override;
    void dismiss() override;
    bool isVisible() const override { return m_phase != Phase::Hidden; }

    // What the user sees and does.
    const std::vector<Peer>& availablePeers() const { return m_peers; }
    // This device's fingerprint, to compare with what the other device shows.
    const std::string& ownFingerprint() const { return m_ownFingerprint; }
    Phase phase() const { return m_phase; }
    std::string statusText() const;
    // How many connection attempts failed since the picker was shown, and whether the last one
    // failed because the other device's user declined.
    int failedAttempts() const { return m_failedAttempts; }
    bool lastAttemptDeclined() const { return m_lastAttemptDeclined; }
    // The device reached proved another key than the one it announced.
    bool lastAttemptProvedAnotherKey() const { return m_lastAttemptProvedAnotherKey; }
    void connectTo(const std::string& peerID);
    // "Add by address…": looks for a device at what the user typed (host or host:port) where
    // discovery does not reach; the device shows up in the list once it answers there.
    Status addAddress(const std::string& typed);
    void cancel();
    // Called after anything the user sees has changed.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

    // Reports of the session, handed over by the picker's owner while the picker is visible.
    void peerDidChangeState(PeerSession& session, const std::string& peerID, PeerState state) override;
    void didReceiveConnectionRequestFromPeer(PeerSession& session, const std::string& peerID) override;
    void connectionWithPeerFailed(PeerSession& session, const std::string& peerID, const std::string& error) override;
    void didFailWithError(PeerSession& session, const std::string& error) override;

private:
    PeerSession* session();
    void startConnecting(const std::string& peerID);
    void changed();
    void addPeer(PeerSession& session, const std::string& peerID);
    void removePeer(const std::string& peerID);

    ConnectionAlertPresenter* m_requestPresenter;
    double m_connectTimeout;
    PeerPickerDelegate* m_delegate = nullptr;
    int m_connectionTypes = PeerPickerConnectionTypeNearby;
    Phase m_phase = Phase::Hidden;
    std::vector<Peer> m_peers;
    std::string m_ownFingerprint;
    std::optional<Peer> m_chosen;
    std::string m_lastProblem;
    std::string m_lookingAt; // the address last added, while nothing new has shown up
    int m_failedAttempts = 0;
    bool m_lastAttemptDeclined = false;
    bool m_lastAttemptProvedAnotherKey = false;
    std::function<void()> m_changed;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orbisend
