#pragma once

#include <string>

#include "foundation/Value.h"
#include "platform/peer/PeerSession.h"

namespace orbisend {

// What the peer session object reports to its owner, the main view controller.
class LWServerClientBluetoothDelegate {
public:
    virtual ~LWServerClientBluetoothDelegate() = default;
    // One packet from the peer.
    virtual void recieveData(Packet data, const std::string& fromPeer) = 0;
    // A peer's link state changed.
    virtual void bluetoothChangedState(PeerState state) = 0;
    // One of several connected peers left; the links to the others stay up.
    virtual void bluetoothPeerLeft(const std::string& peerID) { (void)peerID; }
};

} // namespace orbisend
