#pragma once

#include <algorithm>
#include <functional>
#include <memory>

#include "foundation/RunLoop.h"
#include "uikit/Geometry.h"

namespace orbisend::ui {

class View;
struct Touch;

// Turns the touches of its view into one gesture and calls its action. Single touch only; all
// timing (tap intervals, long-press delays) runs on the main run loop's clock.
class GestureRecognizer {
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action);
    virtual ~GestureRecognizer() = default;
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    View* view() const { return m_view; }
    State state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // Where the gesture is, in view's coordinates (the recogniser's own view when null).
    Point locationInView(const View* view) const;

    // Fed by the view.
    void attach(View* view) { m_view = view; }
    void touchBegan(const Touch& touch);
    void touchMoved(const Touch& touch);
    void touchEnded(const Touch& touch);
    void touchCancelled(const Touch& touch);

protected:
    virtual void began(const Touch& touch) = 0;
    virtual void moved(const Touch&) { }
    virtual void ended(const Touch& touch) = 0;
    virtual void cancelled() { }
    void fire(State state);
    void setLocation(Point location) { m_location = location; }

private:
    Action m_action;
    View* m_view = nullptr;
    State m_state = State::Possible;
    bool m_enabled = true;
    Point m_location;
};

// A tap, or numberOfTapsRequired taps each within 0.35 s of the previous one.
class TapGestureRecognizer final : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int taps) { m_tapsRequired = std::max(1, taps); }
    static constexpr double maximumTapInterval = 0.35;
    static constexpr double allowableMovement = 20;

private:
    void began(const Touch& touch) override;
    void moved(const Touch& touch) override;
    void ended(const Touch& touch) override;
    void cancelled() override { m_taps = 0; }
    int m_tapsRequired = 1;
    int m_taps = 0;
    double m_lastTapTime = -1e9;
    Point m_start;
    bool m_moved = false;
};

enum SwipeDirection : unsigned { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

// A swipe: at least 50 points in one of the allowed directions, mostly straight.
class SwipeGestureRecognizer final : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction() const { return m_direction; }
    void setDirection(unsigned direction) { m_direction = direction; }
    static constexpr double minimumDistance = 50;

private:
    void began(const Touch& touch) override;
    void moved(const Touch& touch) override;
    void ended(const Touch& touch) override;
    unsigned m_direction = SwipeRight;
    Point m_start;
    bool m_done = false;
};

// A press held for minimumPressDuration without moving far: the action runs with Began when the
// timer fires while the touch is still down, and with Ended when it lifts. Lifting before the
// timer cancels it.
class LongPressGestureRecognizer final : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration() const { return m_duration; }
    void setMinimumPressDuration(double seconds) { m_duration = seconds; }
    static constexpr double allowableMovement = 10;
    // Recognises at once at location (in the view's coordinates), Began then Ended: what the
    // right button's click does.
    void recognizeAt(Point location);

private:
    void began(const Touch& touch) override;
    void moved(const Touch& touch) override;
    void ended(const Touch& touch) override;
    void cancelled() override;
    double m_duration = 0.5;
    Timer m_timer;
    Point m_start;
    bool m_recognized = false;
};

} // namespace orbisend::ui
