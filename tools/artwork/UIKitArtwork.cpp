// The images the toolkit's screens ask for by name: cell and header backgrounds, the check box
// and the linen background behind lists.
#include <QLinearGradient>
#include <QPainterPath>

#include "Artwork.h"

namespace orbisend::artwork {
namespace {

// The white line at the top and the grey one at the foot sit on half-point offsets, so a 1-point
// pen covers exactly one pixel row at scale 1 and two at scale 2.
void drawCell(QPainter& painter, QSizeF size)
{
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, QColor(252, 252, 252));
    gradient.setColorAt(1, QColor(232, 234, 238));
    painter.fillRect(QRectF(QPointF(0, 0), size), gradient);
    painter.setPen(QPen(QColor(255, 255, 255), 1));
    painter.drawLine(QPointF(0, 0.5), QPointF(size.width(), 0.5));
    painter.setPen(QPen(QColor(200, 203, 210), 1));
    painter.drawLine(QPointF(0, size.height() - 0.5), QPointF(size.width(), size.height() - 0.5));
}

void drawHeader(QPainter& painter, QSizeF size)
{
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, QColor(96, 112, 138));
    gradient.setColorAt(1, QColor(58, 70, 92));
    painter.fillRect(QRectF(QPointF(0, 0), size), gradient);
    painter.setPen(QPen(QColor(130, 146, 170), 1));
    painter.drawLine(QPointF(0, 0.5), QPointF(size.width(), 0.5));
    painter.setPen(QPen(QColor(36, 44, 60), 1));
    painter.drawLine(QPointF(0, size.height() - 0.5), QPointF(size.width(), size.height() - 0.5));
}

// The box is inset 3 points and shared by both states; an unchecked box returns before the tick, a
// three-point polyline placed in fractions of the box.
void drawBox(QPainter& painter, QSizeF size, bool checked)
{
    const QRectF box(3, 3, size.width() - 6, size.height() - 6);
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    QLinearGradient fill(0, box.top(), 0, box.bottom());
    fill.setColorAt(0, QColor(255, 255, 255));
    fill.setColorAt(1, QColor(214, 218, 226));
    painter.fillPath(path, fill);
    painter.strokePath(path, QPen(QColor(90, 98, 112), 1.5));
    if (!checked)
        return;
    QPainterPath tick;
    tick.moveTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.55);
    tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.78);
    tick.lineTo(box.left() + box.width() * 0.82, box.top() + box.height() * 0.22);
    painter.setPen(QPen(QColor(30, 120, 220), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
}

void drawLinen(QPainter& painter, QSizeF size)
{
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor(58, 62, 70));
    // Seeded with 1, so every run draws the same threads; rows and then columns take values from
    // one sequence, so changing the height also shifts the columns' shades.
    Noise noise(1);
    // Fine horizontal and vertical threads of slightly varied shade.
    for (double y = 0; y < size.height(); y += 1) {
        // shade is 58 plus 0 to 13, minus 7, so 51 to 64, tinted towards blue by +4 in green and
        // +12 in blue.
        const int shade = 58 + static_cast<int>(noise.next() * 14) - 7;
        painter.setPen(QPen(QColor(shade, shade + 4, shade + 12, 90), 0.6));
        painter.drawLine(QPointF(0, y + 0.5), QPointF(size.width(), y + 0.5));
    }
    for (double x = 0; x < size.width(); x += 1) {
        const int shade = 58 + static_cast<int>(noise.next() * 14) - 7;
        painter.setPen(QPen(QColor(shade, shade + 4, shade + 12, 60), 0.6));
        painter.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, size.height()));
    }
    // The vignette darkens towards the corners; its radius is 0.75 of the height, 360 points for
    // 480.
    QRadialGradient vignette(size.width() / 2, size.height() / 2, size.height() * 0.75);
    vignette.setColorAt(0, QColor(0, 0, 0, 0));
    vignette.setColorAt(1, QColor(0, 0, 0, 110));
    painter.fillRect(QRectF(QPointF(0, 0), size), vignette);
}

const Registration cell {{"cell.png", {300, 44}, drawCell}};
const Registration header {{"header_table.png", {320, 30}, drawHeader}};
const Registration checked {
    {"checked.png", {28, 28}, [](QPainter& painter, QSizeF size) { drawBox(painter, size, true); }}};
const Registration unchecked {
    {"unchecked.png", {28, 28}, [](QPainter& painter, QSizeF size) { drawBox(painter, size, false); }}};
const Registration linen {{"bkg_1.jpg", {320, 480}, drawLinen}};

} // namespace
} // namespace orbisend::artwork
