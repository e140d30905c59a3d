#pragma once

namespace orbisend {

// The sounds of the sound player, by the number it plays them under.
enum class Sound : int { Connected = 0, Disconnected = 1, TransferFinished = 2, ItemSelected = 3 };

} // namespace orbisend
