// The pictures of the picker's screens: the source list's row icons and the imported-files row,
// the connection mark, and the grid's tile frame, selection mark and video mark. The same
// night-blue palette and light-blue accent as the overlay.
#include <QLinearGradient>
#include <QPainterPath>

#include "Artwork.h"

namespace orbisend::artwork {
namespace {

const QColor accent(46, 203, 243);

// A rounded square tile in a colour, with a glossy top, behind each row icon.
void iconTile(QPainter& painter, QSizeF size, const QColor& top, const QColor& bottom)
{
    const QRectF rect(2, 2, size.width() - 4, size.height() - 4);
    QPainterPath path;
    path.addRoundedRect(rect, rect.width() * 0.22, rect.width() * 0.22);
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    painter.fillPath(path, fill);
    QLinearGradient gloss(rect.topLeft(), QPointF(rect.left(), rect.center().y()));
    gloss.setColorAt(0, QColor(255, 255, 255, 70));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillPath(path, gloss);
    painter.strokePath(path, QPen(QColor(255, 255, 255, 90), 1));
}

void cameraIcon(QPainter& painter, QSizeF size)
{
    iconTile(painter, size, QColor(70, 86, 108), QColor(24, 30, 40));
    const double w = size.width();
    const double h = size.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 240, 246));
    QPainterPath body;
    body.addRoundedRect(QRectF(w * 0.18, h * 0.32, w * 0.64, h * 0.44), w * 0.06, w * 0.06);
    body.addRect(QRectF(w * 0.38, h * 0.24, w * 0.24, h * 0.1));
    painter.drawPath(body.simplified());
    painter.setBrush(QColor(24, 30, 40));
    painter.drawEllipse(QPointF(w * 0.5, h * 0.54), w * 0.15, w * 0.15);
    painter.setBrush(accent);
    painter.drawEllipse(QPointF(w * 0.5, h * 0.54), w * 0.09, w * 0.09);
}

void contactsIcon(QPainter& painter, QSizeF size)
{
    iconTile(painter, size, QColor(226, 180, 96), QColor(160, 110, 40));
    const double w = size.width();
    const double h = size.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 248, 236));
    painter.drawRoundedRect(QRectF(w * 0.22, h * 0.18, w * 0.56, h * 0.64), w * 0.05, w * 0.05);
    painter.setBrush(QColor(120, 84, 36));
    painter.drawEllipse(QPointF(w * 0.5, h * 0.4), w * 0.1, w * 0.1);
    painter.drawChord(QRectF(w * 0.32, h * 0.52, w * 0.36, h * 0.3), 0, 180 * 16);
}

// Two people side by side on a blue tile: the social network's row.
void socialIcon(QPainter& painter, QSizeF size)
{
    iconTile(painter, size, QColor(84, 118, 190), QColor(40, 62, 118));
    const double w = size.width();
    const double h = size.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 170));
    painter.drawEllipse(QPointF(w * 0.62, h * 0.4), w * 0.09, w * 0.09);
    painter.drawChord(QRectF(w * 0.46, h * 0.52, w * 0.32, h * 0.32), 0, 180 * 16);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(w * 0.42, h * 0.42), w * 0.11, w * 0.11);
    painter.drawChord(QRectF(w * 0.22, h * 0.56, w * 0.4, h * 0.36), 0, 180 * 16);
}

// The link mark beside the connection button: two arcs of a signal around a dot.
void linkMark(QPainter& painter, QSizeF size, bool on)
{
    const double w = size.width();
    const double h = size.height();
    const QColor colour = on ? accent : QColor(150, 156, 166);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(w * 0.3, h * 0.5), w * 0.13, w * 0.13);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, w * 0.12, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(QRectF(w * 0.05, h * 0.28, w * 0.5, h * 0.44), -60 * 16, 120 * 16);
    painter.drawArc(QRectF(-w * 0.2, h * 0.12, w * 1.0, h * 0.76), -55 * 16, 110 * 16);
    if (!on) {
        painter.setPen(QPen(QColor(220, 80, 80), w * 0.1, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(w * 0.12, h * 0.86), QPointF(w * 0.88, h * 0.14));
    }
}

// The imported-files row: the list's cell with a tint of the accent.
void importedCell(QPainter& painter, QSizeF size)
{
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, QColor(236, 248, 252));
    gradient.setColorAt(1, QColor(206, 232, 242));
    painter.fillRect(QRectF(QPointF(0, 0), size), gradient);
    painter.setPen(QPen(QColor(255, 255, 255), 1));
    painter.drawLine(QPointF(0, 0.5), QPointF(size.width(), 0.5));
    painter.setPen(QPen(QColor(150, 196, 214), 1));
    painter.drawLine(QPointF(0, size.height() - 0.5), QPointF(size.width(), size.height() - 0.5));
}

// The selection mark over a tile: a light veil and a round tick in the lower right corner.
void selectedMark(QPainter& painter, QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    painter.fillRect(QRectF(0, 0, w, h), QColor(255, 255, 255, 70));
    painter.setPen(QPen(accent, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(1.5, 1.5, w - 3, h - 3));
    // Top right, clear of the video mark and its length along the bottom.
    const QPointF centre(w - 14, 14);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(accent);
    painter.drawEllipse(centre, 10, 10);
    QPainterPath tick;
    tick.moveTo(centre + QPointF(-5, 0));
    tick.lineTo(centre + QPointF(-1.5, 4));
    tick.lineTo(centre + QPointF(5, -4));
    painter.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
}

// The border drawn over a thumbnail on screens of scale 1: a thin light edge and a dark one.
void tileFrame(QPainter& painter, QSizeF size)
{
    const QRectF rect(0.5, 0.5, size.width() - 1, size.height() - 1);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 150), 1));
    painter.drawRect(rect);
    painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
    painter.drawRect(rect.adjusted(1, 1, -1, -1));
}

// The video mark in a tile's lower left corner: a film camera on a dark strip.
void videoMark(QPainter& painter, QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    QLinearGradient shade(0, 0, 0, h);
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 160));
    painter.fillRect(QRectF(0, 0, w, h), shade);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(w * 0.18, h * 0.42, w * 0.42, h * 0.32), 2, 2);
    QPainterPath lens;
    lens.moveTo(w * 0.6, h * 0.58);
    lens.lineTo(w * 0.84, h * 0.44);
    lens.lineTo(w * 0.84, h * 0.72);
    lens.closeSubpath();
    painter.drawPath(lens);
}

const Registration camera {{"Camera_icon.png", {50, 50}, cameraIcon}};
const Registration contacts {{"Contacts_icon.png", {50, 50}, contactsIcon}};
const Registration social {{"fb_icon.png", {50, 50}, socialIcon}};
const Registration linkOn {{"bt_on.png", {18, 23}, [](QPainter& p, QSizeF s) { linkMark(p, s, true); }}};
const Registration linkOff {{"bt_off.png", {18, 23}, [](QPainter& p, QSizeF s) { linkMark(p, s, false); }}};
const Registration imported {{"cell_contacts.png", {300, 44}, importedCell}};
const Registration selected {{"selected.png", {75, 75}, selectedMark}};
const Registration frame {{"frame.png", {75, 75}, tileFrame}};
const Registration video {{"video.png", {30, 30}, videoMark}};

} // namespace
} // namespace orbisend::artwork
