#pragma once

#include <string>

#include "foundation/Value.h"

namespace orbisend {

// What the peer session object reports to its owner, the main view controller.
class LWServerClientBluetoothDelegate {
public:
    virtual ~LWServerClientBluetoothDelegate() = default;
    // One packet from the peer.
    virtual void recieveData(Data data, const std::string& fromPeer) = 0;
    // A peer's link state changed (0 available, 1 unavailable, 2 connected, 3 disconnected, 4 connecting).
    virtual void bluetoothChangedState(int state) = 0;
};

} // namespace orbisend
