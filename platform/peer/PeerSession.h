#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/LaidOutPackets.h"
#include "foundation/Packet.h"
#include "foundation/Result.h"
#include "foundation/Value.h"

namespace orbisend {

// Link states, numbered as the product reports them ("StateNot" carries the number).
enum class PeerState : int { Available = 0, Unavailable = 1, Connected = 2, Disconnected = 3, Connecting = 4 };

// The error a connection failure carries when the other device's user said no.
inline constexpr std::string_view connectionDeclinedError = "connection request declined";
// Part of the error when the device reached proved another key than the one it announced:
// someone in between, not a passing fault, so not worth trying again.
inline constexpr std::string_view keyMismatchError = "does not match the fingerprint its beacon announced";

class PeerSession;

// What a session reports; every call arrives on the main run loop.
class PeerSessionDelegate {
public:
    virtual ~PeerSessionDelegate() = default;
    virtual void peerDidChangeState(PeerSession& session, const std::string& peerID, PeerState state) = 0;
    virtual void didReceiveConnectionRequestFromPeer(PeerSession& session, const std::string& peerID) = 0;
    virtual void connectionWithPeerFailed(PeerSession& session, const std::string& peerID, const std::string& error)
        = 0;
    virtual void didFailWithError(PeerSession& session, const std::string& error) = 0;
};

// A peer-to-peer session in peer mode: it announces itself under a session identifier, finds
// peers announcing the same one, asks before a peer connects, and moves whole packets, reliably
// and in order, to every connected peer. Each device is known by the fingerprint of its key:
// announced with its name, proven on every link. One implementation runs over the local network
// (LanPeerSession), one inside the process for tests (InProcessPeerNetwork).
class PeerSession {
public:
    // The packet is the handler's to keep: it shares the buffer the session read it into, which is
    // not read into again while the packet lives.
    using DataReceiveHandler = std::function<void(Packet data, const std::string& peerID)>;

    // The largest packet a session carries; larger sends fail, larger frames close the link.
    static constexpr std::size_t maximumPacketSize = 1u << 20;

    virtual ~PeerSession() = default;

    virtual const std::string& sessionID() const = 0;
    virtual const std::string& displayName() const = 0;
    virtual const std::string& peerID() const = 0;
    // This device's fingerprint (the SHA-256 of its certificate, 64 lower-case hex digits).
    virtual const std::string& fingerprint() const = 0;

    virtual void setDataReceiveHandler(DataReceiveHandler handler) = 0;
    virtual void setDelegate(PeerSessionDelegate* delegate) = 0;
    virtual void setAvailable(bool available) = 0;
    virtual bool isAvailable() const = 0;

    virtual std::string displayNameForPeer(const std::string& peerID) const = 0;
    // The peer's fingerprint: proven by its key while it has a link here (from the connection
    // request on), else as it announces itself; empty when unknown.
    virtual std::string fingerprintForPeer(const std::string& peerID) const = 0;
    virtual std::vector<std::string> peersWithConnectionState(PeerState state) const = 0;

    // Asks peerID to connect; the answer comes as Connected or as connectionWithPeerFailed.
    virtual void connectToPeer(const std::string& peerID, double timeoutSeconds) = 0;
    virtual Status acceptConnectionFromPeer(const std::string& peerID) = 0;
    virtual void denyConnectionFromPeer(const std::string& peerID) = 0;
    virtual void disconnectFromAllPeers() = 0;
    // Queues data for every connected peer; fails when none is connected or it is too large.
    virtual Status sendDataToAllPeers(std::span<const std::uint8_t> data) = 0;
    // Several packets at once, in order, as if each were sent alone: a session can frame and hand
    // them to the network in one piece.
    virtual Status sendPacketsToAllPeers(std::span<const std::span<const std::uint8_t>> packets)
    {
        for (const auto packet : packets)
            if (Status sent = sendDataToAllPeers(packet); !sent)
                return sent;
        return success();
    }
    // The same, for the named peers only: an answer goes to the link that asked, not to every
    // device that happens to be connected. Fails when none of them is connected.
    virtual Status sendData(std::span<const std::uint8_t> data, const std::vector<std::string>& toPeers) = 0;
    virtual Status sendPackets(
        std::span<const std::span<const std::uint8_t>> packets, const std::vector<std::string>& toPeers)
    {
        for (const auto packet : packets)
            if (Status sent = sendData(packet, toPeers); !sent)
                return sent;
        return success();
    }
    // The room a session frames a data packet in (0: it frames none in place).
    virtual std::size_t packetRoom() const { return 0; }
    // Packets laid out with packetRoom() bytes before each, sent as sendPackets would: the session
    // may write its frame headers into the room and hand the batch on as it lies, uncopied.
    virtual Status sendLaidOutPackets(const LaidOutPackets& packets, const std::vector<std::string>& toPeers)
    {
        if (packets.extent() > packets.buffer.size())
            return Error {"the packets overrun their buffer"};
        const auto pieces = packets.packets();
        return sendPackets(pieces, toPeers);
    }
    virtual Status sendLaidOutPacketsToAllPeers(const LaidOutPackets& packets)
    {
        if (packets.extent() > packets.buffer.size())
            return Error {"the packets overrun their buffer"};
        const auto pieces = packets.packets();
        return sendPacketsToAllPeers(pieces);
    }
    // Stops (true) or resumes reading from every link; while stopped, what peers send waits in
    // their sockets, so a peer cannot make this side hold more than its buffers.
    virtual void setReadingPaused(bool paused) { (void)paused; }
    // Bytes handed to send that the network has not taken yet, over all links.
    virtual std::size_t queuedBytes() const { return 0; }

    // Where to look for peers beyond what the session finds by itself: "host:port" (a remembered
    // peer's last address, or one the user typed). Sessions without addresses ignore it.
    virtual Status addPeerAddress(const std::string& address)
    {
        (void)address;
        return success();
    }
    // Where a peer was last heard from, as "host:port" for addPeerAddress; empty when unknown.
    virtual std::string addressForPeer(const std::string& peerID) const
    {
        (void)peerID;
        return {};
    }
    // "address:port" for each address this device can be reached at, for its user to pass on.
    virtual std::vector<std::string> ownAddresses() const { return {}; }
};

// Makes the sessions of one kind (local network or in-process), so owners can replace a session.
using PeerSessionFactory
    = std::function<std::unique_ptr<PeerSession>(const std::string& sessionID, const std::string& displayName)>;

} // namespace orbisend
