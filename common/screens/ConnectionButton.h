#pragma once

#include <functional>

#include "platform/peer/PeerSession.h"
#include "uikit/NavigationItem.h"

namespace orbisend {

// The connection button of every screen that picks what to send, rebuilt from each "StateNot": "Disconnect"
// (bordered, red) with "bt_on.png" while connected, else "Connect" (done) with
// "bt_off.png". Both ask the picker to connect or disconnect through action. Returns whether
// the state is connected.
bool showConnectionButton(ui::NavigationItem& item, PeerState bluetoothState, std::function<void()> action);

} // namespace orbisend
