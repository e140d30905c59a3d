#pragma once

#include "foundation/UserDefaults.h"

namespace orbisend {

// The first-run values of the user's settings. Written on the first run and by the settings
// screen's reset; touches no other key, so the first-run marker, the launch counter and the
// remembered state of notices, tell-a-friend and the rating prompt survive a reset.
void configDefaultSettings(UserDefaults& defaults = UserDefaults::standardUserDefaults());
// "Resume interrupted transfers automatically": on unless the user switched it off, also in a
// home made before the setting was.
bool resumesAutomatically(const UserDefaults& defaults);

} // namespace orbisend
