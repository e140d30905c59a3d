#pragma once

#include <functional>
#include <vector>

#include "uikit/Geometry.h"

namespace orbisend::ui {

class View;

// Runs property animations on the main run loop's clock, so a test on a manual run loop moves
// them by advancing time. View::animate() opens a transaction; setFrame and setAlpha record into
// it instead of applying. A new animation or a direct set of the same property of the same view
// takes that property over from a running animation.
class Animator {
public:
    enum class Property { Frame, Alpha };

    static bool isRecording();
    static void begin(double duration, double delay);
    static void commit(std::function<void(bool finished)> completion);
    static void recordFrame(View& view, const Rect& from, const Rect& to);
    static void recordAlpha(View& view, double from, double to);
    // Stops animating the property of the view (a direct set wins over a running animation).
    static void cancel(const View& view, Property property);
    static bool isAnimating(const View& view);
    static std::size_t runningCount();
    // Seconds between redraws of running animations.
    static constexpr double frameInterval = 1.0 / 60.0;
};

} // namespace orbisend::ui
