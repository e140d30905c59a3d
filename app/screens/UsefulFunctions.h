#pragma once

#include <optional>

#include "uikit/Window.h"

namespace orbisend {

// The device kind: a tablet, a tall phone (568 points high) or a phone. The application delegate
// names its window's kind before the window is key; otherwise the key window answers, and
// without one every answer is the neutral one (NO, (0, 0)).
class UsefulFunctions {
public:
    static bool isPad();
    static bool isiPhone5();
    // The screen's size in points, portrait.
    static ui::Size sizeForDevice();

    static void setIdiom(std::optional<ui::Idiom> idiom);
};

} // namespace orbisend
