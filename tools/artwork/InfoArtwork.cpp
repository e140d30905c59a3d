// The pictures of the information screen: the Twitter entries' icon and the application icon
// that a post to the social network carries. Same tiles and accent as the source list's icons.
#include <QLinearGradient>
#include <QPainterPath>

#include "Artwork.h"

namespace orbisend::artwork {
namespace {

const QColor accent(46, 203, 243);

void roundedTile(QPainter& painter, QSizeF size, const QColor& top, const QColor& bottom)
{
    const QRectF rect(2, 2, size.width() - 4, size.height() - 4);
    QPainterPath path;
    path.addRoundedRect(rect, rect.width() * 0.22, rect.width() * 0.22);
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    painter.fillPath(path, fill);
    painter.strokePath(path, QPen(QColor(255, 255, 255, 90), 1));
}

// A speech bubble on a light-blue tile: the short-message service's entries.
void messageIcon(QPainter& painter, QSizeF size)
{
    roundedTile(painter, size, QColor(120, 214, 250), QColor(30, 150, 210));
    const double w = size.width();
    const double h = size.height();
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(w * 0.18, h * 0.22, w * 0.64, h * 0.42), w * 0.14, w * 0.14);
    QPainterPath tail;
    tail.moveTo(w * 0.34, h * 0.6);
    tail.lineTo(w * 0.28, h * 0.8);
    tail.lineTo(w * 0.5, h * 0.62);
    tail.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(bubble.united(tail));
}

// The application's icon: two devices with an arrow between them.
void applicationIcon(QPainter& painter, QSizeF size)
{
    roundedTile(painter, size, QColor(36, 52, 86), QColor(10, 16, 32));
    const double w = size.width();
    const double h = size.height();
    painter.setPen(QPen(Qt::white, w * 0.04));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(w * 0.14, h * 0.28, w * 0.22, h * 0.44), w * 0.04, w * 0.04);
    painter.drawRoundedRect(QRectF(w * 0.64, h * 0.28, w * 0.22, h * 0.44), w * 0.04, w * 0.04);
    painter.setPen(QPen(accent, w * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(w * 0.4, h * 0.5), QPointF(w * 0.6, h * 0.5));
    painter.drawLine(QPointF(w * 0.53, h * 0.43), QPointF(w * 0.6, h * 0.5));
    painter.drawLine(QPointF(w * 0.53, h * 0.57), QPointF(w * 0.6, h * 0.5));
}

const Registration twitter {{"twitter_icon.png", {50, 50}, messageIcon}};
const Registration icon {{"Icon-72.png", {72, 72}, applicationIcon}};

} // namespace
} // namespace orbisend::artwork
