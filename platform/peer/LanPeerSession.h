#pragma once

#include <memory>

#include "platform/peer/LanPeerOptions.h"
#include "platform/peer/PeerSession.h"

namespace orbisend {

// A peer session over the local network. Finding peers is LanDiscovery's (beacons that carry the
// fingerprint, by multicast on every suitable interface and unicast to fixed addresses); this
// class keeps the links: one per peer, by TCP under TLS 1.3 (both keys proven, the peer's matched
// against its announcement), with a handshake, framed packets and keep-alives inside. Whatever arrives from the network
// is checked and bounded; a bad link is closed and logged without troubling the delegate. Needs Qt's event loop on the
// main thread; reports are delivered from it in order, data after the reports before it.
class LanPeerSession final : public PeerSession {
public:
    LanPeerSession(std::string sessionID, std::string displayName, LanPeerOptions options);
    ~LanPeerSession() override;
    LanPeerSession(const LanPeerSession&) = delete;
    LanPeerSession& operator=(const LanPeerSession&) = delete;

    const std::string& sessionID() const override;
    const std::string& displayName() const override;
    const std::string& peerID() const override;
    const std::string& fingerprint() const override;

    void setDataReceiveHandler(DataReceiveHandler handler) override;
    void setDelegate(PeerSessionDelegate* delegate) override;
    void setAvailable(bool available) override;
    bool isAvailable() const override;

    std::string displayNameForPeer(const std::string& peerID) const override;
    std::string fingerprintForPeer(const std::string& peerID) const override;
    std::vector<std::string> peersWithConnectionState(PeerState state) const override;

    void connectToPeer(const std::string& peerID, double timeoutSeconds) override;
    Status acceptConnectionFromPeer(const std::string& peerID) override;
    void denyConnectionFromPeer(const std::string& peerID) override;
    void disconnectFromAllPeers() override;
    Status sendDataToAllPeers(std::span<const std::uint8_t> data) override;
    Status sendPacketsToAllPeers(std::span<const std::span<const std::uint8_t>> packets) override;
    Status sendData(std::span<const std::uint8_t> data, const std::vector<std::string>& toPeers) override;
    Status sendPackets(
        std::span<const std::span<const std::uint8_t>> packets, const std::vector<std::string>& toPeers) override;
    std::size_t packetRoom() const override;
    Status sendLaidOutPackets(const LaidOutPackets& packets, const std::vector<std::string>& toPeers) override;
    Status sendLaidOutPacketsToAllPeers(const LaidOutPackets& packets) override;
    void setReadingPaused(bool paused) override;

    // The port links and unicast beacons arrive on; 0 when listening failed.
    std::uint16_t port() const;
    Status addPeerAddress(const std::string& address) override;
    std::string addressForPeer(const std::string& peerID) const override;
    std::vector<std::string> ownAddresses() const override;
    std::size_t queuedBytes() const override;

    // Sessions with these options; an empty display name asked of it becomes the options' name,
    // else the host's name.
    static PeerSessionFactory factory(LanPeerOptions options);

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace orbisend
