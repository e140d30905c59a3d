/*
 * Keeps a value clamped between a minimum and a maximum, maps touch x positions along the track to
 * values, and paints the track and thumb. beginTracking and continueTracking both call follow.
 * follow moves the value, then either sends ValueChanged at once or sets m_changed so endTracking
 * reports the change on release. The min and max setters keep m_minimum no greater than m_maximum,
 * which the std::clamp in setValue requires.
 */
#include "uikit/Slider.h"

#include <QPainter>
#include <QPainterPath>

namespace orbisend::ui {

namespace {
constexpr double thumbSize = 23;
}

// A zero or negative height falls back to the thumb's 23 points.
Slider::Slider(const Rect& frame)
    : Control({frame.x, frame.y, frame.width, frame.height > 0 ? frame.height : 23})
{ }

void Slider::setValue(double value, bool)
{
    m_value = std::clamp(value, m_minimum, m_maximum);
    setNeedsDisplay();
    accessibilityValueChanged();
}

void Slider::setMinimumValue(double value)
{
    m_minimum = value;
    // Raising the minimum past the maximum drags the maximum along: from 0..1, setMinimumValue(5)
    // gives 5..5 and re-clamps the value to 5.
    m_maximum = std::max(m_maximum, value);
    setValue(m_value);
}

void Slider::setMaximumValue(double value)
{
    m_maximum = value;
    m_minimum = std::min(m_minimum, value);
    setValue(m_value);
}

void Slider::follow(const Touch& touch)
{
    // The usable track leaves out half a thumb at each end, and the floor of 1 avoids dividing by
    // zero on narrow frames. For example, width 223 gives 200, so a touch at x 111.5 gives (111.5
    // - 11.5) / 200 = 0.5, the middle of the range.
    const double track = std::max(1.0, frame().width - thumbSize);
    const double fraction = std::clamp((touch.location.x - thumbSize / 2) / track, 0.0, 1.0);
    const double value = m_minimum + fraction * (m_maximum - m_minimum);
    // A touch that gives the current value sends nothing and leaves m_changed as it was.
    if (value == m_value)
        return;
    setValue(value);
    m_changed = true;
    if (m_continuous)
        sendActionsForControlEvents(ValueChanged);
}

void Slider::endTracking(const Touch&)
{
    // In non-continuous mode, a single ValueChanged goes out on release, and only if some move
    // changed the value. The flag is then reset for the next drag.
    if (m_changed && !m_continuous)
        sendActionsForControlEvents(ValueChanged);
    m_changed = false;
}

void Slider::draw(QPainter& painter, const Rect& rect)
{
    // A range of zero width draws the thumb at the left end instead of dividing by zero.
    const double fraction = m_maximum > m_minimum ? (m_value - m_minimum) / (m_maximum - m_minimum) : 0;
    const double left = rect.x + thumbSize / 2;
    const double right = rect.maxX() - thumbSize / 2;
    const double middle = rect.midY();
    const double x = left + (right - left) * fraction;
    // Blue fills from the left end to the thumb and gray fills the rest, both with round caps.
    painter.setPen(QPen(QColor(38, 120, 220), 9, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(left, middle), QPointF(x, middle));
    painter.setPen(QPen(QColor(200, 200, 200), 9, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(x, middle), QPointF(right, middle));
    QLinearGradient gradient(0, middle - thumbSize / 2, 0, middle + thumbSize / 2);
    gradient.setColorAt(0, QColor(252, 252, 252));
    gradient.setColorAt(1, QColor(205, 205, 205));
    painter.setPen(QPen(QColor(140, 140, 140), 1));
    painter.setBrush(gradient);
    // The radius is inset by half a point so the 1-point outline stays within the thumb size.
    painter.drawEllipse(QPointF(x, middle), thumbSize / 2 - 0.5, thumbSize / 2 - 0.5);
}

std::string Slider::accessibilityName() const
{
    return accessibilityLabel().empty() ? enclosingRowName() : accessibilityLabel();
}

std::optional<AccessibilityValue> Slider::accessibilityValue() const
{
    return AccessibilityValue {m_value, m_minimum, m_maximum};
}

} // namespace orbisend::ui
