/*
 * Draws an on/off pill of fixed size with a knob and a localized ON or OFF label. It flips its
 * state on a tap that ends inside it, and reports itself to accessibility as a checkable item.
 * Only the tap path sends ValueChanged; setOn changes the state quietly and announces the change
 * to accessibility.
 */
#include "uikit/Switch.h"

#include <QPainter>
#include <QPainterPath>

#include "foundation/Localization.h"
#include "uikit/Label.h"

namespace orbisend::ui {

// The size of the frame is ignored; the switch is always 79 by 27.
Switch::Switch(const Rect& frame)
    : Control({frame.x, frame.y, 79, 27})
{ }

void Switch::setOn(bool on, bool)
{
    // Setting the current state does nothing: no redraw and no accessibility notice.
    if (m_on == on)
        return;
    m_on = on;
    setNeedsDisplay();
    accessibilityStateChanged();
}

void Switch::setOnTintColor(const Color& color)
{
    m_onTint = color;
    setNeedsDisplay();
}

void Switch::touchesEnded(const Touch& touch)
{
    // This is read before Control::touchesEnded runs, so the decision uses the tracking state from
    // during the touch. A touch that leaves the switch before lifting does nothing.
    const bool inside = touchIsInside(touch.location) && isTracking();
    if (inside && isEnabled()) {
        m_on = !m_on;
        setNeedsDisplay();
    }
    Control::touchesEnded(touch);
    // The event goes out after the base handler, with the new state already in m_on.
    if (inside && isEnabled())
        sendActionsForControlEvents(ValueChanged);
}

void Switch::draw(QPainter& painter, const Rect& rect)
{
    // The area is inset by half a point so the 1-point outline lands on whole pixels. A corner
    // radius of half the height makes the ends round.
    const QRectF area(rect.x + 0.5, rect.y + 0.5, rect.width - 1, rect.height - 1);
    QPainterPath pill;
    pill.addRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.fillPath(pill, m_on ? m_onTint.toQColor() : QColor(238, 238, 238));
    painter.strokePath(pill, QPen(QColor(150, 150, 150), 1));
    // The knob is a circle as tall as the pill: 26 points for the standard 27-point height.
    const double knob = area.height();
    // On is the trailing end: the right, or the left in a right-to-left language.
    const bool knobRight = m_on != layoutIsRightToLeft();
    const QRectF thumb(knobRight ? area.right() - knob : area.left(), area.top(), knob, knob);
    // The label takes the part of the pill that the knob does not cover.
    const Rect label = knobRight ? Rect {rect.x, rect.y, rect.width - knob, rect.height}
                                 : Rect {rect.x + knob, rect.y, rect.width - knob, rect.height};
    drawText(painter, m_on ? localized("ON") : localized("OFF"), Font::boldSystemFontOfSize(15),
        m_on ? Color::whiteColor() : Color::grayColor(), label, TextAlignment::Center, 1, LineBreakMode::Clip);
    QLinearGradient gradient(0, thumb.top(), 0, thumb.bottom());
    gradient.setColorAt(0, QColor(250, 250, 250));
    gradient.setColorAt(1, QColor(205, 205, 205));
    painter.setPen(QPen(QColor(140, 140, 140), 1));
    painter.setBrush(gradient);
    painter.drawEllipse(thumb);
    // A translucent white wash over the whole pill marks the switch as disabled.
    if (!isEnabled())
        painter.fillPath(pill, QColor(255, 255, 255, 120));
}

std::string Switch::accessibilityName() const
{
    return accessibilityLabel().empty() ? enclosingRowName() : accessibilityLabel();
}

AccessibilityState Switch::accessibilityState() const
{
    AccessibilityState state = Control::accessibilityState();
    state.checkable = true;
    state.checked = m_on;
    return state;
}

} // namespace orbisend::ui
