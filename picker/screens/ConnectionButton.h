#pragma once

#include <functional>

#include "uikit/NavigationItem.h"

namespace orbisend {

// The connection button of every picker screen, rebuilt from each "StateNot": "Disconnect"
// (bordered, red) with "bt_on.png" while connected (state 2), else "Connect" (done) with
// "bt_off.png". Both ask the picker to connect or disconnect through action. Returns whether
// the state is connected.
bool showConnectionButton(ui::NavigationItem& item, int bluetoothState, std::function<void()> action);

} // namespace orbisend
