/*
 * Declares the slider with a default range of 0 to 1, a starting value of 0, and continuous mode
 * on. Touch tracking is routed through the private follow method. m_changed records, from the
 * moves until endTracking, whether a drag altered the value.
 */
#pragma once

#include "uikit/Control.h"

namespace orbisend::ui {

// A horizontal slider between a minimum and a maximum; dragging the thumb sends ValueChanged
// (while moving when continuous, else on release).
class Slider : public Control {
public:
    explicit Slider(const Rect& frame = {});
    double value() const { return m_value; }
    void setValue(double value, bool animated = false);
    double minimumValue() const { return m_minimum; }
    void setMinimumValue(double value);
    double maximumValue() const { return m_maximum; }
    void setMaximumValue(double value);
    bool isContinuous() const { return m_continuous; }
    // This flag is read on each move and on release, so changing it mid-drag affects which of them
    // reports.
    void setContinuous(bool continuous) { m_continuous = continuous; }

    void draw(QPainter& painter, const Rect& rect) override;

    AccessibilityRole accessibilityRole() const override { return AccessibilityRole::Slider; }
    std::string accessibilityName() const override;
    std::optional<AccessibilityValue> accessibilityValue() const override;

protected:
    void beginTracking(const Touch& touch) override { follow(touch); }
    void continueTracking(const Touch& touch) override { follow(touch); }
    void endTracking(const Touch& touch) override;

private:
    void follow(const Touch& touch);
    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 1;
    bool m_continuous = true;
    bool m_changed = false;
};

} // namespace orbisend::ui
