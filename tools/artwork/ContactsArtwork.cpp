// The contacts screens: the organization placeholder of the person header and the edges above
// and below the value chooser's table.
#include <QLinearGradient>

#include "Artwork.h"

namespace orbisend::artwork {

namespace {

// A grey tile with an office block: windows in rows, a door at the foot.
void organization(QPainter& painter, double width, double height)
{
    painter.fillRect(QRectF(0, 0, width, height), QColor(200, 205, 212));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(245, 246, 248));
    const QRectF block(width * 0.28, height * 0.18, width * 0.44, height * 0.82);
    painter.drawRect(block);
    painter.setBrush(QColor(200, 205, 212));
    const double side = width * 0.08;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 2; ++column)
            painter.drawRect(QRectF(block.left() + width * 0.08 + column * width * 0.2,
                block.top() + height * 0.08 + row * height * 0.14, side, side));
    painter.drawRect(QRectF(width * 0.45, height * 0.84, width * 0.1, height * 0.16));
}

// A thin shaded strip: dark at the table's edge, fading outwards.
void edge(QPainter& painter, double width, double height, bool above)
{
    QLinearGradient fill(0, 0, 0, height);
    const QColor dark(0, 0, 0, 110);
    const QColor clear(0, 0, 0, 0);
    fill.setColorAt(0, above ? clear : dark);
    fill.setColorAt(1, above ? dark : clear);
    painter.fillRect(QRectF(0, 0, width, height), fill);
}

std::function<void(QPainter&, QSizeF)> sized(std::function<void(QPainter&, double, double)> draw)
{
    return [draw = std::move(draw)](QPainter& painter, QSizeF size) { draw(painter, size.width(), size.height()); };
}

const Registration organizationPicture {{"ABPictureOrganization.png", {64, 64}, sized(organization)}};
const Registration chooserTop {
    {"top.png", {261, 4}, sized([](QPainter& p, double w, double h) { edge(p, w, h, true); })}};
const Registration chooserBottom {
    {"bottom.png", {261, 4}, sized([](QPainter& p, double w, double h) { edge(p, w, h, false); })}};

} // namespace

} // namespace orbisend::artwork
