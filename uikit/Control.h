#pragma once

#include <functional>
#include <vector>

#include "uikit/View.h"

namespace orbisend::ui {

enum ControlEvent : unsigned {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
};

enum ControlState : unsigned { StateNormal = 0, StateHighlighted = 1, StateDisabled = 2, StateSelected = 4 };

// Keys a window answers without a focused control: Escape presses the front control marked for
// it (an alert's cancel button), Return the one marked as the default.
enum class KeyEquivalent { None, Escape, Return, Back };

// A view that tracks a touch and reports control events to the actions added for them:
// touch down, up inside or outside (70 points of slack around the bounds), value changes.
class Control : public View {
public:
    using Action = std::function<void(Control&)>;

    explicit Control(const Rect& frame = {});

    void addTarget(unsigned events, Action action);
    void removeAllTargets() { m_targets.clear(); }
    // Runs the actions registered for any of events.
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    unsigned state() const;
    bool isTracking() const { return m_tracking; }
    // The mouse is over the control (desktop only); drawn as a light veil.
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);
    bool hasKeyEquivalent(KeyEquivalent key) const
    {
        return (m_keyEquivalents & (1u << static_cast<unsigned>(key))) != 0;
    }
    void addKeyEquivalent(KeyEquivalent key) { m_keyEquivalents |= 1u << static_cast<unsigned>(key); }
    // What a key press on the focused control, or its key equivalent, does: a whole tap.
    virtual void activateFromKeyboard();

    AccessibilityRole accessibilityRole() const override { return AccessibilityRole::Button; }
    AccessibilityState accessibilityState() const override;
    bool accessibilityActivate() override;

    bool wantsTouches() const override { return true; }
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

protected:
    virtual void stateChanged() { setNeedsDisplay(); }
    // Hooks for controls that follow the finger (slider, switch).
    virtual void beginTracking(const Touch&) { }
    virtual void continueTracking(const Touch&) { }
    virtual void endTracking(const Touch&) { }
    bool touchIsInside(Point point) const;

private:
    std::vector<std::pair<unsigned, Action>> m_targets;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_tracking = false;
    bool m_hovered = false;
    unsigned m_keyEquivalents = 0;
};

} // namespace orbisend::ui
