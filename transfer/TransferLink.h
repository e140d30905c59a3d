#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/LaidOutPackets.h"
#include "foundation/Value.h"

namespace orbisend {

// The peer link as the transfer needs it. The window and the command line adapt their
// LWServerClientBluetooth to it; tests use a wire between two engines.
class TransferLink {
public:
    virtual ~TransferLink() = default;
    virtual bool connected() const = 0;
    virtual void sendDataToPeers(std::span<const std::uint8_t> data) = 0;
    // Several packets in order, as if each were sent alone, so the link can write them in one piece.
    virtual void sendPacketsToPeers(std::span<const std::span<const std::uint8_t>> packets)
    {
        for (const auto packet : packets)
            sendDataToPeers(packet);
    }
    // The same, to one peer only: what belongs to one transfer goes to the link it runs on. A
    // link with one peer at most may leave these as they are.
    virtual void sendDataToPeer(const std::string& peer, std::span<const std::uint8_t> data)
    {
        (void)peer;
        sendDataToPeers(data);
    }
    virtual void sendPacketsToPeer(const std::string& peer, std::span<const std::span<const std::uint8_t>> packets)
    {
        (void)peer;
        sendPacketsToPeers(packets);
    }
    // The room a link frames a packet in, before each packet of a laid-out batch (0: none).
    virtual std::size_t packetRoom() const { return 0; }
    // Packets laid out with packetRoom() bytes before each, as if each were sent alone; the link
    // may write its own headers into the room and send the batch as it lies.
    virtual void sendLaidOutPacketsToPeer(const std::string& peer, const LaidOutPackets& packets)
    {
        const auto pieces = packets.packets();
        sendPacketsToPeer(peer, pieces);
    }
    virtual void sendLaidOutPacketsToPeers(const LaidOutPackets& packets)
    {
        const auto pieces = packets.packets();
        sendPacketsToPeers(pieces);
    }
    // The peer's key (the fingerprint of its certificate), as its link proved it; empty where
    // the link knows none. What is resumed is kept per key, so another device never continues it.
    virtual std::string peerKey(const std::string& peer) const
    {
        (void)peer;
        return {};
    }
    // Opens the peer search.
    virtual void connectToPeer() = 0;
    virtual void dissconectFromPeer() = 0;
    // Stops (true) or resumes reading from the peers while the engine works through what it has
    // queued, so a peer that sends faster than the engine stores waits in its socket, not in memory.
    virtual void setReadingPaused(bool paused) { (void)paused; }
    // Bytes handed over to send that the network has not taken yet.
    virtual std::size_t queuedBytes() const { return 0; }
};

} // namespace orbisend
