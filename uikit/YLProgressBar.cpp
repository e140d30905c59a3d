/*
 * Draws a rounded, striped progress bar and keeps its stripes moving. A repeating main-run-loop
 * timer calls tick, which advances the stripe phase and asks for a redraw; draw then paints the
 * track, fill, stripes and gloss from the current progress and phase. The timer exists only while
 * the bar is animated, and the destructor stops it so its callback, which holds this, cannot run
 * after the bar is gone.
 */
#include "uikit/YLProgressBar.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace orbisend::ui {

YLProgressBar::YLProgressBar(const Rect& frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
    // Animation is on from the start, so a new bar already has its timer running.
    setAnimated(true);
}

YLProgressBar::~YLProgressBar() { m_animationTimer.invalidate(); }

void YLProgressBar::setProgress(float progress)
{
    // Out-of-range values are pinned to 0..1 first, so setting 1.5 after 1 changes nothing and
    // sends no redraw or accessibility notice.
    progress = std::clamp(progress, 0.0f, 1.0f);
    if (progress == m_progress)
        return;
    m_progress = progress;
    setNeedsDisplay();
    accessibilityValueChanged();
}

void YLProgressBar::setAnimated(bool animated)
{
    m_animated = animated;
    if (!animated) {
        m_animationTimer.invalidate();
        return;
    }
    // Only one timer is ever made: turning animation on while it already runs keeps the existing
    // timer and phase.
    if (!m_animationTimer.isValid())
        m_animationTimer = Timer::repeating(RunLoop::main(), stripeInterval, [this] { tick(); });
}

void YLProgressBar::tick()
{
    m_cornerRadius = frame().height / 2;
    // The phase counts 0, 1, ..., 14 and then returns to 0, so it stays within one stripe spacing.
    m_progressOffset = m_progressOffset > 13 ? 0 : m_progressOffset + 1;
    // A hidden or empty bar shows no stripes; the phase still moves so it resumes in step.
    if (!isHidden() && m_progress > 0)
        setNeedsDisplay();
}

void YLProgressBar::draw(QPainter& painter, const Rect&)
{
    const double width = frame().width;
    const double height = frame().height;
    const double radius = height / 2;
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The bar fills from the side the language starts on.
    if (layoutIsRightToLeft()) {
        painter.translate(width, 0);
        painter.scale(-1, 1);
    }

    QPainterPath track;
    // Inset by half a point so the 1-point outline lies inside the frame.
    track.addRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), radius, radius);
    painter.fillPath(track, QColor(25, 29, 33));
    painter.setPen(QPen(QColor(255, 255, 255, 51), 1));
    painter.drawPath(track);

    if (m_progress <= 0)
        return;
    // For example, width 202 at progress 0.25 gives a fill 50 points wide inside the 1-point
    // border.
    const QRectF filled(1, 1, std::max(0.0, (width - 2) * m_progress), height - 2);
    QPainterPath fill;
    // The horizontal radius is capped at half the fill's width so a short fill still forms a valid
    // rounded shape.
    fill.addRoundedRect(filled, std::min(radius - 1, filled.width() / 2), radius - 1);
    QLinearGradient gradient(filled.topLeft(), filled.bottomLeft());
    gradient.setColorAt(0, QColor(46, 203, 243));
    gradient.setColorAt(1, QColor(40, 40, 40));
    painter.fillPath(fill, gradient);

    painter.save();
    painter.setClipPath(fill);
    QPainterPath stripes;
    // Starting one spacing plus the slant left of the phase makes sure a stripe already covers the
    // fill's left edge. Each stripe is a parallelogram 7 wide whose top is shifted 8 to the right.
    for (double x = m_progressOffset - stripeSpacing - stripeSlant; x < filled.right(); x += stripeSpacing) {
        stripes.moveTo(x, filled.bottom());
        stripes.lineTo(x + stripeSlant, filled.top());
        stripes.lineTo(x + stripeSlant + stripeWidth, filled.top());
        stripes.lineTo(x + stripeWidth, filled.bottom());
        stripes.closeSubpath();
    }
    painter.fillPath(stripes, QColor(255, 255, 255, 40));
    // The gloss over the upper half.
    QLinearGradient gloss(filled.topLeft(), QPointF(filled.left(), filled.center().y()));
    gloss.setColorAt(0, QColor(255, 255, 255, 90));
    gloss.setColorAt(1, QColor(255, 255, 255, 15));
    painter.fillRect(QRectF(filled.left(), filled.top(), filled.width(), filled.height() / 2), gloss);
    painter.restore();
}

} // namespace orbisend::ui
