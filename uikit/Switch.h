/*
 * Declares the switch as a Control that starts off with a default on tint. Accessibility presents
 * it as a check box whose checked flag follows m_on.
 */
#pragma once

#include "uikit/Control.h"

namespace orbisend::ui {

// The on/off switch (79 x 27 points): a tap flips it and sends ValueChanged.
class Switch : public Control {
public:
    explicit Switch(const Rect& frame = {});
    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    void setOnTintColor(const Color& color);

    void touchesEnded(const Touch& touch) override;
    void draw(QPainter& painter, const Rect& rect) override;

    AccessibilityRole accessibilityRole() const override { return AccessibilityRole::CheckBox; }
    std::string accessibilityName() const override;
    AccessibilityState accessibilityState() const override;

private:
    bool m_on = false;
    // Used only while on; the off state is filled with a fixed light gray.
    Color m_onTint = Color::rgb255(0, 127, 234);
};

} // namespace orbisend::ui
