// The pictures of the main window and the transfer overlay: launch pictures, the overlay's
// backgrounds, panel, buttons and loader, the device pictures and the person placeholder. One palette: a deep blue-grey
// night with the light-blue accent of the texts.
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "Artwork.h"

namespace orbisend::artwork {

namespace {

// The accent's components recur below as literal colours with their own alpha (orbits, glow, panel
// border, normal button border), so a change of hue has to be made in those places as well.
const QColor accent(46, 203, 243);
const QColor night(16, 22, 32);
const QColor dusk(34, 48, 66);

// Paints three layers, each over the last: the sky from dusk at the top to night at the foot,
// seven elliptical rings, then a radial glow over the whole rectangle that fades to clear at half
// the shorter side.
void backdrop(QPainter& painter, double width, double height)
{
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, dusk);
    sky.setColorAt(1, night);
    painter.fillRect(QRectF(0, 0, width, height), sky);
    // Faint orbits around a point above the middle: the product's mark, repeated large.
    const QPointF centre(width / 2, height * 0.42);
    painter.setBrush(Qt::NoBrush);
    // Each ring's vertical semi-axis grows by 0.09 of the shorter side and its horizontal one is
    // 1.35 times that, while alpha falls from 38 for ring 1 to 14 for ring 7. For 320×480, ring 7
    // is 272.2 by 201.6, so the outer rings run past the sides.
    for (int ring = 1; ring <= 7; ++ring) {
        const double radius = std::min(width, height) * 0.09 * ring;
        painter.setPen(QPen(QColor(46, 203, 243, 10 + 4 * (8 - ring)), std::max(1.0, width / 320)));
        painter.drawEllipse(centre, radius * 1.35, radius);
    }
    QRadialGradient glow(centre, std::min(width, height) * 0.5);
    glow.setColorAt(0, QColor(46, 203, 243, 50));
    glow.setColorAt(1, QColor(46, 203, 243, 0));
    painter.fillRect(QRectF(0, 0, width, height), glow);
}

// The mark: a planet with two moons on a tilted orbit.
void mark(QPainter& painter, QPointF centre, double size)
{
    // The save/restore keeps the rotation to the orbit alone; the planet and moons are placed in
    // unrotated coordinates around centre.
    painter.save();
    painter.translate(centre);
    painter.rotate(-20);
    painter.setPen(QPen(accent, size * 0.05));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0, 0), size * 0.5, size * 0.22);
    painter.restore();
    QRadialGradient planet(centre - QPointF(size * 0.08, size * 0.08), size * 0.3);
    planet.setColorAt(0, QColor(160, 235, 255));
    planet.setColorAt(1, QColor(20, 120, 170));
    painter.setPen(Qt::NoPen);
    painter.setBrush(planet);
    painter.drawEllipse(centre, size * 0.22, size * 0.22);
    painter.setBrush(QColor(230, 250, 255));
    painter.drawEllipse(centre + QPointF(size * 0.44, -size * 0.12), size * 0.05, size * 0.05);
    painter.drawEllipse(centre + QPointF(-size * 0.42, size * 0.16), size * 0.035, size * 0.035);
}

// Sizes come from the shorter side, so portrait and landscape share proportions; the mark shares
// the backdrop's centre at 42% of the height, with both texts below it. For 320×480: unit 320,
// mark 144, title 32 pixels high from y 297.6, tagline 12 pixels (12.8 truncated).
void launchPicture(QPainter& painter, double width, double height)
{
    backdrop(painter, width, height);
    const double unit = std::min(width, height);
    mark(painter, QPointF(width / 2, height * 0.42), unit * 0.45);
    QFont font("DejaVu Sans");
    font.setPixelSize(static_cast<int>(unit * 0.1));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(225, 240, 248));
    painter.drawText(QRectF(0, height * 0.42 + unit * 0.3, width, unit * 0.14), Qt::AlignCenter, "Orbisend");
    font.setBold(false);
    font.setPixelSize(static_cast<int>(unit * 0.04));
    painter.setFont(font);
    painter.setPen(QColor(46, 203, 243, 200));
    painter.drawText(QRectF(0, height * 0.42 + unit * 0.44, width, unit * 0.08), Qt::AlignCenter,
        "photos, videos and contacts, device to device");
}

// Fills the rounded path with a top-to-bottom gradient, then strokes it; the border is centred on
// the outline, so half its width falls outside rect, and each caller insets rect by at least that
// half.
void roundedPanel(QPainter& painter, const QRectF& rect, double radius, const QColor& top, const QColor& bottom,
    const QColor& border, double borderWidth)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    painter.fillPath(path, fill);
    painter.setPen(QPen(border, borderWidth));
    painter.drawPath(path);
}

void panel(QPainter& painter, double width, double height)
{
    // Measurements are in the 540-point design: unit is 1 for the registered panel and keeps the
    // proportions at any other width.
    const double unit = width / 540;
    const QRectF rect(2 * unit, 2 * unit, width - 4 * unit, height - 4 * unit);
    roundedPanel(painter, rect, 24 * unit, QColor(30, 40, 54, 240), QColor(12, 16, 22, 245), QColor(46, 203, 243, 150),
        3 * unit);
    // A soft sheen over the upper part.
    QPainterPath sheen;
    // The sheen keeps the 4-unit inset on three sides and loses 60% of the height at the foot, so
    // it covers the upper part; its gradient fades out over the upper 40%.
    sheen.addRoundedRect(rect.adjusted(4 * unit, 4 * unit, -4 * unit, -rect.height() * 0.6), 20 * unit, 20 * unit);
    QLinearGradient light(rect.topLeft(), QPointF(rect.left(), rect.top() + rect.height() * 0.4));
    light.setColorAt(0, QColor(255, 255, 255, 28));
    light.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillPath(sheen, light);
}

void button(QPainter& painter, double width, double height, bool highlighted)
{
    // The 1.5 inset fits a 3-point border exactly inside the image; the corner radius is 0.3 of
    // the height, 18.9 for the 63-point button.
    const QRectF rect(1.5, 1.5, width - 3, height - 3);
    if (highlighted)
        roundedPanel(painter, rect, height * 0.3, QColor(60, 110, 140), QColor(20, 50, 70), accent, 3);
    else
        roundedPanel(painter, rect, height * 0.3, QColor(52, 64, 80), QColor(18, 24, 32), QColor(46, 203, 243, 120), 2);
}

// Dots in a row; the bright one travels from left to right over the 15 frames.
void loader(QPainter& painter, double width, double height, int frame)
{
    const int dots = 7;
    const double spacing = width / dots;
    // position runs from 0 at frame 0 to 6 at frame 14, reaching a new dot every 7/3 frames;
    // nearness falls to 0 at 1.5 dots away. At frame 7 position is 3: dot 3 is opaque with radius
    // 6.6 in a 30-point strip, dots 2 and 4 get alpha 0.5 and radius 4.6, the rest 0.25 and 3.6.
    const double position = frame / 14.0 * (dots - 1);
    for (int dot = 0; dot < dots; ++dot) {
        const double nearness = std::max(0.0, 1.0 - std::abs(dot - position) / 1.5);
        QColor color = accent;
        color.setAlphaF(0.25 + 0.75 * nearness);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const double radius = height * (0.12 + 0.1 * nearness);
        painter.drawEllipse(QPointF(spacing * (dot + 0.5), height / 2), radius, radius);
    }
}

void device(QPainter& painter, double width, double height, bool tablet)
{
    // The tablet's body is wider (4% inset against 14%) with tighter corners; the screen leaves a
    // tenth of the body width at each side and 14% of its height at the foot for the round button.
    // A 44-point-wide phone gets a 31.7-point body and a 2-point border.
    const double inset = tablet ? width * 0.04 : width * 0.14;
    const QRectF body(inset, height * 0.03, width - 2 * inset, height * 0.94);
    roundedPanel(painter, body, body.width() * (tablet ? 0.1 : 0.18), QColor(90, 100, 112), QColor(40, 46, 54),
        QColor(200, 210, 220), std::max(1.0, width / 22));
    const double side = body.width() * (tablet ? 0.1 : 0.1);
    const QRectF screen = body.adjusted(side, body.height() * 0.12, -side, -body.height() * 0.14);
    QLinearGradient glass(screen.topLeft(), screen.bottomRight());
    glass.setColorAt(0, QColor(120, 220, 250));
    glass.setColorAt(1, QColor(20, 90, 140));
    painter.fillRect(screen, glass);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 210, 220));
    painter.drawEllipse(
        QPointF(body.center().x(), body.bottom() - body.height() * 0.07), body.width() * 0.07, body.width() * 0.07);
}

void person(QPainter& painter, double width, double height)
{
    painter.fillRect(QRectF(0, 0, width, height), QColor(200, 205, 212));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(245, 246, 248));
    painter.drawEllipse(QPointF(width / 2, height * 0.38), width * 0.2, width * 0.2);
    painter.drawEllipse(QPointF(width / 2, height * 1.02), width * 0.38, height * 0.4);
}

// Adapts a drawing that takes its width and height.
std::function<void(QPainter&, QSizeF)> sized(std::function<void(QPainter&, double, double)> draw)
{
    return [draw = std::move(draw)](QPainter& painter, QSizeF size) { draw(painter, size.width(), size.height()); };
}

// Launch pictures, as large as the screens (the status bar strip is part of them).
const Registration launchPhone {{"Default.png", {320, 480}, sized(launchPicture)}};
const Registration launchTallPhone {{"Default-568h.png", {320, 568}, sized(launchPicture)}};
const Registration launchTabletPortrait {{"Default-Portrait.png", {768, 1024}, sized(launchPicture)}};
const Registration launchTabletLandscape {{"Default-Landscape.png", {1024, 768}, sized(launchPicture)}};

// The overlay: backgrounds, panel, buttons and loader frames.
const Registration overlayPortrait {{"load_bkg_portrait.jpg", {768, 1024}, sized(backdrop)}};
const Registration overlayLandscape {{"load_bkg_landscape.jpg", {1024, 768}, sized(backdrop)}};
const Registration overlayTallPhone {{"load_bkg_portrait-568@2x~iphone.jpg", {320, 568}, sized(backdrop)}};
const Registration overlayPanel {{"frameImage.png", {540, 394}, sized(panel)}};
const Registration normalButton {
    {"norm_button.png", {277, 63}, sized([](QPainter& p, double w, double h) { button(p, w, h, false); })}};
const Registration highlightedButton {
    {"high_button.png", {277, 63}, sized([](QPainter& p, double w, double h) { button(p, w, h, true); })}};
// Fifteen entries, loader0.png to loader14.png, are pushed straight into the registry by a lambda
// run during static initialisation; frame is captured by value so each entry draws its own frame,
// and the bool exists only to run the lambda.
const bool loaderFrames = [] {
    for (int frame = 0; frame < 15; ++frame)
        registry().push_back({"loader" + std::to_string(frame) + ".png", {110, 30},
            sized([frame](QPainter& p, double w, double h) { loader(p, w, h, frame); })});
    return true;
}();

// The two device kinds, and the person placeholder of the contacts screens.
const Registration phonePicture {
    {"iphone.png", {44, 54}, sized([](QPainter& p, double w, double h) { device(p, w, h, false); })}};
const Registration tabletPicture {
    {"ipad.png", {44, 54}, sized([](QPainter& p, double w, double h) { device(p, w, h, true); })}};
const Registration personPicture {{"ABPicturePerson.png", {64, 64}, sized(person)}};

} // namespace

} // namespace orbisend::artwork
