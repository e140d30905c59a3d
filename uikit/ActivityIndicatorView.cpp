/*
 * Draws a twelve-spoke spinner whose bright spoke advances one step per tick of a repeating
 * main-run-loop timer; it stays hidden until startAnimating and, while hidesWhenStopped holds,
 * hides again on stopAnimating.
 */
#include "uikit/ActivityIndicatorView.h"

#include <QPainter>
#include <cmath>

namespace orbisend::ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : m_style(style)
{
    setUserInteractionEnabled(false);
    setStyle(style);
    setHidden(true);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style)
{
    m_style = style;
    // WhiteLarge is 37 points square, the others 20; the origin is kept. The style also resets the
    // colour, replacing any earlier setColor.
    const double side = style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20;
    applyFrame({frame().x, frame().y, side, side});
    m_color = style == ActivityIndicatorStyle::Gray ? Color::grayColor() : Color::whiteColor();
    setNeedsDisplay();
}

void ActivityIndicatorView::setColor(const Color& color)
{
    m_color = color;
    setNeedsDisplay();
}

void ActivityIndicatorView::startAnimating()
{
    if (m_animating)
        return;
    m_animating = true;
    setHidden(false);
    // Without a main run loop the view is shown but never turns.
    if (RunLoop::hasMain())
        m_timer = Timer::repeating(RunLoop::main(), 1.0 / 12, [this] {
            m_step = (m_step + 1) % 12;
            setNeedsDisplay();
        });
}

void ActivityIndicatorView::stopAnimating()
{
    m_animating = false;
    m_timer.invalidate();
    if (m_hidesWhenStopped)
        setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    m_hidesWhenStopped = hides;
    if (!m_animating)
        setHidden(hides);
}

void ActivityIndicatorView::draw(QPainter& painter, const Rect& rect)
{
    const double radius = std::min(rect.width, rect.height) / 2;
    painter.save();
    painter.translate(rect.midX(), rect.midY());
    QColor color = m_color.toQColor();
    for (int spoke = 0; spoke < 12; ++spoke) {
        // age counts steps since a spoke led: the lead spoke has alpha 1, the one just past it age
        // 11 and alpha 2/13, about 0.15.
        const int age = (m_step - spoke + 12) % 12;
        color.setAlphaF(float(1.0 - age / 13.0));
        painter.setPen(QPen(color, std::max(2.0, radius / 4.5), Qt::SolidLine, Qt::RoundCap));
        // Spoke 0 points up and each next one is 30 degrees clockwise; each runs from half to 0.9
        // of the radius.
        const double angle = spoke * M_PI / 6;
        painter.drawLine(QPointF(std::sin(angle) * radius * 0.5, -std::cos(angle) * radius * 0.5),
            QPointF(std::sin(angle) * radius * 0.9, -std::cos(angle) * radius * 0.9));
    }
    painter.restore();
}

} // namespace orbisend::ui
