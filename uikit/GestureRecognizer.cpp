/*
 * Single-touch gesture recognition. The base class stores the touch location and passes each phase
 * to a subclass hook while enabled; fire sets the state and calls the action. Tap counts taps
 * against a time window and a distance limit. Swipe fires once per touch for a long, mostly
 * straight movement. Long press arms a one-shot run-loop timer that moving too far or lifting
 * stops. Times come from the main run loop's clock, or 0 when there is none.
 */
#include "uikit/GestureRecognizer.h"

#include <cmath>

#include "uikit/View.h"

namespace orbisend::ui {

GestureRecognizer::GestureRecognizer(Action action)
    : m_action(std::move(action))
{ }

Point GestureRecognizer::locationInView(const View* view) const
{
    // No conversion is needed when either view is null or both are the same.
    if (m_view == nullptr || view == nullptr || view == m_view)
        return m_location;
    return m_view->convertPointTo(m_location, view);
}

void GestureRecognizer::touchBegan(const Touch& touch)
{
    if (!m_enabled)
        return;
    // Every new touch starts again from Possible.
    m_state = State::Possible;
    m_location = touch.location;
    began(touch);
}

void GestureRecognizer::touchMoved(const Touch& touch)
{
    if (!m_enabled)
        return;
    m_location = touch.location;
    moved(touch);
}

void GestureRecognizer::touchEnded(const Touch& touch)
{
    if (!m_enabled)
        return;
    m_location = touch.location;
    ended(touch);
}

void GestureRecognizer::touchCancelled(const Touch&)
{
    // Cancellation reaches the hook even while disabled, so timers and tap counts are still
    // dropped.
    cancelled();
    m_state = State::Cancelled;
}

void GestureRecognizer::fire(State state)
{
    m_state = state;
    if (m_action)
        m_action(*this);
}

namespace {

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Without a main run loop the clock always reads 0.
double clockNow() { return RunLoop::hasMain() ? RunLoop::main().now() : 0.0; }

} // namespace

void TapGestureRecognizer::began(const Touch& touch)
{
    const double now = clockNow();
    // A touch 0.2 s after the last tap and within 20 points of its start keeps counting; one 0.4 s
    // later starts over. The -1e9 start time resets the count on the first touch.
    if (now - m_lastTapTime > maximumTapInterval || distance(touch.location, m_start) > allowableMovement)
        m_taps = 0;
    m_start = touch.location;
    m_moved = false;
}

void TapGestureRecognizer::moved(const Touch& touch)
{
    if (distance(touch.location, m_start) > allowableMovement)
        m_moved = true;
}

void TapGestureRecognizer::ended(const Touch&)
{
    // Moving more than 20 points during a touch drops the whole sequence.
    if (m_moved) {
        m_taps = 0;
        return;
    }
    ++m_taps;
    m_lastTapTime = clockNow();
    // For a double tap, the count reaches 2, returns to 0 and fires Ended; a third tap starts a
    // new sequence.
    if (m_taps >= m_tapsRequired) {
        m_taps = 0;
        fire(State::Ended);
    }
}

void SwipeGestureRecognizer::began(const Touch& touch)
{
    m_start = touch.location;
    m_done = false;
}

void SwipeGestureRecognizer::moved(const Touch& touch)
{
    if (m_done)
        return;
    const double dx = touch.location.x - m_start.x;
    const double dy = touch.location.y - m_start.y;
    unsigned direction = 0;
    // Mostly straight means the cross movement is under half the main one: dx 60, dy 25 is a right
    // swipe; dy 35 is neither.
    if (std::abs(dx) >= minimumDistance && std::abs(dy) < std::abs(dx) / 2)
        direction = dx > 0 ? SwipeRight : SwipeLeft;
    else if (std::abs(dy) >= minimumDistance && std::abs(dx) < std::abs(dy) / 2)
        direction = dy > 0 ? SwipeDown : SwipeUp;
    // A direction outside the mask keeps watching. m_done limits each touch to one fire.
    if ((direction & m_direction) != 0) {
        m_done = true;
        fire(State::Ended);
    }
}

// The lift position is checked too, in case the last move fell short.
void SwipeGestureRecognizer::ended(const Touch& touch) { moved(touch); }

void LongPressGestureRecognizer::began(const Touch& touch)
{
    m_start = touch.location;
    m_recognized = false;
    m_timer.invalidate();
    if (!RunLoop::hasMain())
        return;
    // Began fires from the timer while the touch is still down; any earlier timer was stopped
    // above.
    m_timer = Timer::once(RunLoop::main(), m_duration, [this] {
        m_recognized = true;
        fire(State::Began);
    });
}

void LongPressGestureRecognizer::moved(const Touch& touch)
{
    // Once recognised, every move reports Changed, however far it goes.
    if (m_recognized) {
        fire(State::Changed);
        return;
    }
    // Moving more than 10 points before the timer fires stops it, so this touch can no longer be
    // recognised.
    if (distance(touch.location, m_start) > allowableMovement)
        m_timer.invalidate();
}

void LongPressGestureRecognizer::ended(const Touch&)
{
    m_timer.invalidate();
    // Ended fires only after a Began; an early lift just stops the timer.
    if (m_recognized) {
        m_recognized = false;
        fire(State::Ended);
    }
}

void LongPressGestureRecognizer::recognizeAt(Point location)
{
    if (!isEnabled())
        return;
    // Stops any pending timer so it cannot fire Began a second time.
    m_timer.invalidate();
    m_recognized = false;
    setLocation(location);
    fire(State::Began);
    fire(State::Ended);
}

void LongPressGestureRecognizer::cancelled()
{
    m_timer.invalidate();
    m_recognized = false;
}

} // namespace orbisend::ui
