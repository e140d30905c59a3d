#pragma once

namespace orbisend {

// Button kinds of the queued alert.
enum class AlertButtonKind : int { Default = 0, Destructive = 1, Positive = 2 };

} // namespace orbisend
