/*
 * Tracks a touch on the control and turns it into control events for the registered actions. A
 * touch sets tracking and highlight, each move checks the bounds widened by the slack, and the end
 * or cancel clears tracking before the last event. Keyboard and accessibility activation send
 * TouchDown and then TouchUpInside. Every event goes through sendActionsForControlEvents, which
 * checks the weak lifetime() handle before each action and stops once it has expired. Enabled,
 * selected and highlighted changes go through stateChanged; hover goes straight to
 * setNeedsDisplay.
 */
#include "uikit/Control.h"

#include <QWidget>

namespace orbisend::ui {

Control::Control(const Rect& frame)
    : View(frame)
{
    // Tab reaches controls; a click does not move the focus, as on a phone.
    widget()->setFocusPolicy(Qt::TabFocus);
    // Makes Qt send the widget hover enter and leave events.
    widget()->setAttribute(Qt::WA_Hover);
}

void Control::setHovered(bool hovered)
{
    // Returns early when nothing changed, so no redraw is requested.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    setNeedsDisplay();
}

void Control::activateFromKeyboard()
{
    if (!m_enabled || !isVisibleOnScreen())
        return;
    // Taken before TouchDown, so TouchUpInside is not sent when the handle has expired during the
    // TouchDown actions.
    std::weak_ptr<int> alive = lifetime();
    sendActionsForControlEvents(TouchDown);
    if (!alive.expired())
        sendActionsForControlEvents(TouchUpInside);
}

void Control::addTarget(unsigned events, Action action) { m_targets.emplace_back(events, std::move(action)); }

void Control::sendActionsForControlEvents(unsigned events)
{
    std::weak_ptr<int> alive = lifetime();
    // Copied: an action may add or remove targets, or destroy the control.
    const auto targets = m_targets;
    for (const auto& [mask, action] : targets) {
        // Checked before every action, so no action runs after the handle expires partway through
        // the copied list.
        if (alive.expired())
            return;
        // A target fires when any of its bits match: one added for TouchUpInside|TouchUpOutside
        // (0xC0) runs on TouchUpOutside (0x80).
        if ((mask & events) != 0 && action)
            action(*this);
    }
}

void Control::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    stateChanged();
}

void Control::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    stateChanged();
}

void Control::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    stateChanged();
}

unsigned Control::state() const
{
    // Bits combine: a disabled, selected control reports 2|4 = 6.
    unsigned state = StateNormal;
    if (m_highlighted)
        state |= StateHighlighted;
    if (!m_enabled)
        state |= StateDisabled;
    if (m_selected)
        state |= StateSelected;
    return state;
}

bool Control::touchIsInside(Point point) const
{
    // On a 100-point-wide control, x = -50 counts as inside and x = 171 does not.
    constexpr double slack = 70;
    return point.x >= -slack && point.y >= -slack && point.x <= frame().width + slack
        && point.y <= frame().height + slack;
}

void Control::touchesBegan(const Touch& touch)
{
    if (!m_enabled)
        return;
    m_tracking = true;
    setHighlighted(true);
    beginTracking(touch);
    // A repeat tap sends both bits in one dispatch, so a target added for both runs once.
    sendActionsForControlEvents(touch.tapCount > 1 ? (TouchDown | TouchDownRepeat) : TouchDown);
}

void Control::touchesMoved(const Touch& touch)
{
    if (!m_tracking)
        return;
    const bool inside = touchIsInside(touch.location);
    // The highlight follows the finger out of the widened bounds and back in.
    setHighlighted(inside);
    continueTracking(touch);
    sendActionsForControlEvents(inside ? TouchDragInside : TouchDragOutside);
}

void Control::touchesEnded(const Touch& touch)
{
    if (!m_tracking)
        return;
    // endTracking is a subclass hook. The handle lets the final Up event be skipped if the handle
    // has expired after that hook.
    std::weak_ptr<int> alive = lifetime();
    m_tracking = false;
    setHighlighted(false);
    endTracking(touch);
    if (!alive.expired())
        sendActionsForControlEvents(touchIsInside(touch.location) ? TouchUpInside : TouchUpOutside);
}

void Control::touchesCancelled(const Touch&)
{
    if (!m_tracking)
        return;
    m_tracking = false;
    setHighlighted(false);
    // Cancel does not call endTracking, so subclasses get no end hook for a cancelled touch.
    sendActionsForControlEvents(TouchCancel);
}

AccessibilityState Control::accessibilityState() const
{
    AccessibilityState state;
    state.disabled = !m_enabled;
    state.selected = m_selected;
    return state;
}

bool Control::accessibilityActivate()
{
    // Returns true when enabled and not hidden. activateFromKeyboard then makes its own on-screen
    // check.
    if (!m_enabled || isHidden())
        return false;
    activateFromKeyboard();
    return true;
}

} // namespace orbisend::ui
