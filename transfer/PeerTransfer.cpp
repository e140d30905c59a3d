/*
 * Builds the link first, then the engine, then registers this object as the link's delegate, so a
 * packet or a state change can never reach a missing engine. The wiring is given this object as
 * the engine's link. Packets, state changes and departures go from the session to the engine.
 * Sends go from the engine through the link's current session, and their results are dropped.
 * Teardown undoes the setup in reverse: the delegate is cleared, then the engine goes, then the
 * link.
 */
#include "transfer/PeerTransfer.h"

namespace orbisend {

PeerTransfer::PeerTransfer(LWServerClientBluetooth::Collaborators link, const EngineWiring& engine)
    : m_bluetooth(std::make_unique<LWServerClientBluetooth>(std::move(link)))
{
    // m_bluetooth must exist by now, because the engine sends through this object and every send
    // goes to m_bluetooth.
    m_engine = std::make_unique<TransferEngine>(engine(*this));
    // Set only once the engine exists, since each delegate call forwards to m_engine without a
    // check.
    m_bluetooth->setDelegate(this);
}

PeerTransfer::~PeerTransfer()
{
    // Cleared first, so the link cannot call back into this object while the engine and the link
    // are torn down.
    m_bluetooth->setDelegate(nullptr);
    // The engine goes before the link it sends through.
    m_engine.reset();
    m_bluetooth.reset();
}

void PeerTransfer::recieveData(Packet data, const std::string& fromPeer)
{
    m_engine->recieveData(std::move(data), fromPeer);
}

void PeerTransfer::bluetoothChangedState(PeerState state)
{
    // The engine follows the change, with the link's current peer name, before the handler hears
    // it.
    m_engine->bluetoothChangedState(state, m_bluetooth->currentPeerName());
    if (m_stateChanged)
        m_stateChanged(state);
}

void PeerTransfer::bluetoothPeerLeft(const std::string& peerID) { m_engine->peerLeft(peerID); }

bool PeerTransfer::connected() const { return m_bluetooth->connected(); }

std::size_t PeerTransfer::queuedBytes() const { return m_bluetooth->currentSession().queuedBytes(); }

void PeerTransfer::connectToPeer() { m_bluetooth->connectToPeer(); }

void PeerTransfer::dissconectFromPeer() { m_bluetooth->dissconectFromPeer(); }

// The session's result is dropped, so the engine never learns of a failed send here.
void PeerTransfer::sendDataToPeers(std::span<const std::uint8_t> data)
{
    (void)m_bluetooth->currentSession().sendDataToAllPeers(data);
}

void PeerTransfer::sendPacketsToPeers(std::span<const std::span<const std::uint8_t>> packets)
{
    (void)m_bluetooth->currentSession().sendPacketsToAllPeers(packets);
}

void PeerTransfer::sendDataToPeer(const std::string& peer, std::span<const std::uint8_t> data)
{
    (void)m_bluetooth->currentSession().sendData(data, {peer});
}

void PeerTransfer::sendPacketsToPeer(const std::string& peer, std::span<const std::span<const std::uint8_t>> packets)
{
    (void)m_bluetooth->currentSession().sendPackets(packets, {peer});
}

std::size_t PeerTransfer::packetRoom() const { return m_bluetooth->currentSession().packetRoom(); }

void PeerTransfer::sendLaidOutPacketsToPeer(const std::string& peer, const LaidOutPackets& packets)
{
    (void)m_bluetooth->currentSession().sendLaidOutPackets(packets, {peer});
}

void PeerTransfer::sendLaidOutPacketsToPeers(const LaidOutPackets& packets)
{
    (void)m_bluetooth->currentSession().sendLaidOutPacketsToAllPeers(packets);
}

std::string PeerTransfer::peerKey(const std::string& peer) const
{
    // The engine's key for a peer is the session's fingerprint of it.
    return m_bluetooth->currentSession().fingerprintForPeer(peer);
}

void PeerTransfer::setReadingPaused(bool paused) { m_bluetooth->currentSession().setReadingPaused(paused); }

} // namespace orbisend
