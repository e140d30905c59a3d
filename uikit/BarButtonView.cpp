/*
 * Draws one bar button item and measures its width. The constructor copies the item's enabled flag
 * and hooks TouchUpInside to the item's trigger. draw first picks a shape: a gradient panel with
 * rounded corners for bordered and Done items, an arrow-tipped panel for back buttons whose tip
 * flips side in right-to-left layouts, or, for a plain item, just a white glow while pressed. It
 * then draws the item's image scaled into the panel, or else its title. The fill comes from the
 * item's tint, then a fixed blue for Done, then the bar colour.
 */
#include "uikit/BarButtonView.h"

#include <QPainter>
#include <QPainterPath>

#include "uikit/Label.h"

namespace orbisend::ui {

namespace {

const Font itemFont = Font::boldSystemFontOfSize(12);

QColor shade(const Color& color, double factor)
{
    return QColor::fromRgbF(float(std::clamp(color.red * factor, 0.0, 1.0)),
        float(std::clamp(color.green * factor, 0.0, 1.0)), float(std::clamp(color.blue * factor, 0.0, 1.0)), 1.0f);
}

} // namespace

BarButtonView::BarButtonView(std::shared_ptr<BarButtonItem> item, Color barColor, bool backStyle)
    : m_item(std::move(item))
    , m_barColor(barColor)
    , m_back(backStyle)
{
    // The flag is read only here; this view does not listen for later changes to the item.
    setEnabled(m_item->isEnabled());
    addTarget(TouchUpInside, [this](Control&) {
        // The extra shared_ptr keeps the item alive while its action runs, even if the bar drops
        // this view and its item during the call.
        auto keep = m_item; // the action may replace the bar's items
        keep->trigger();
    });
}

double BarButtonView::preferredWidth() const
{
    // An explicit width set on the item wins over any measurement.
    if (m_item->width() > 0)
        return m_item->width();
    double content
        = m_item->image().isNull() ? sizeWithFont(m_item->title(), itemFont).width : m_item->image().size().width;
    // Plain items with an image get 8 points of padding and all others 20; back buttons add 8 for
    // the tip, and the floor is 32. A Bordered back button with a 40-point title gives 40 + 20 + 8
    // = 68.
    const double padding = m_item->style() == BarButtonItemStyle::Plain && !m_item->image().isNull() ? 8 : 20;
    return std::max(32.0, content + padding + (m_back ? 8 : 0));
}

void BarButtonView::setBarColor(const Color& color)
{
    m_barColor = color;
    setNeedsDisplay();
}

void BarButtonView::draw(QPainter& painter, const Rect& rect)
{
    const BarButtonItem& item = *m_item;
    // Back buttons always get a panel, even when the item's style is Plain.
    const bool bordered = item.style() != BarButtonItemStyle::Plain || m_back;
    // The panel is at most 30 tall and centred vertically: a 44-high rect is inset by 7 at top and
    // bottom, while a rect under 30 is used whole.
    const Rect panel = rect.insetBy(0, std::max(0.0, (rect.height - 30) / 2));
    if (bordered) {
        Color fill = item.tintColor().value_or(
            item.style() == BarButtonItemStyle::Done ? Color::rgb255(42, 104, 216) : m_barColor);
        QPainterPath path;
        // The half-point offset places the one-point outline on pixel centres so it stays sharp.
        const QRectF area(panel.x + 0.5, panel.y + 0.5, panel.width - 1, panel.height - 1);
        if (m_back && layoutIsRightToLeft()) {
            // Back points the way a right-to-left reader came from.
            const double tip = 10;
            // The tip sits at the right middle and reaches 10 points in; the left corners are
            // rounded by quadratic curves of 5 points.
            path.moveTo(area.right(), area.center().y());
            path.lineTo(area.right() - tip, area.top());
            path.lineTo(area.left() + 5, area.top());
            path.quadTo(area.left(), area.top(), area.left(), area.top() + 5);
            path.lineTo(area.left(), area.bottom() - 5);
            path.quadTo(area.left(), area.bottom(), area.left() + 5, area.bottom());
            path.lineTo(area.right() - tip, area.bottom());
            path.closeSubpath();
        } else if (m_back) {
            const double tip = 10;
            path.moveTo(area.left(), area.center().y());
            path.lineTo(area.left() + tip, area.top());
            path.lineTo(area.right() - 5, area.top());
            path.quadTo(area.right(), area.top(), area.right(), area.top() + 5);
            path.lineTo(area.right(), area.bottom() - 5);
            path.quadTo(area.right(), area.bottom(), area.right() - 5, area.bottom());
            path.lineTo(area.left() + tip, area.bottom());
            path.closeSubpath();
        } else {
            path.addRoundedRect(area, 5, 5);
        }
        QLinearGradient gradient(0, area.top(), 0, area.bottom());
        // Pressing darkens both gradient stops; the top factor 1.15 becomes 0.805.
        const double pressed = isHighlighted() ? 0.7 : 1.0;
        gradient.setColorAt(0, shade(fill, 1.15 * pressed));
        gradient.setColorAt(1, shade(fill, 0.85 * pressed));
        painter.fillPath(path, gradient);
        painter.strokePath(path, QPen(shade(fill, 0.5), 1));
    } else if (isHighlighted()) {
        // Plain items have no panel, so a press shows as a soft white spot centred on the whole
        // rect.
        QRadialGradient glow(rect.midX(), rect.midY(), rect.height / 2);
        glow.setColorAt(0, QColor(255, 255, 255, 160));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height), glow);
    }
    // Disabled text keeps its white colour at 0.4 alpha.
    const Color text = isEnabled() ? Color::whiteColor() : Color::white(1.0, 0.4);
    if (!item.image().isNull()) {
        const Size size = item.image().size();
        // The image is shrunk to the panel height minus 6 but never enlarged: a 40-high image in a
        // 30-high panel is scaled by 24 / 40 = 0.6. Taking the max with 1 keeps a zero height from
        // dividing by zero.
        const double scale = std::min(1.0, (panel.height - 6) / std::max(1.0, size.height));
        const Size shown {size.width * scale, size.height * scale};
        item.image().draw(painter,
            {rect.midX() - shown.width / 2, rect.midY() - shown.height / 2, shown.width, shown.height},
            isEnabled() ? 1.0 : 0.4);
        // The image replaces the title, so an item with both shows only the image.
        return;
    }
    Rect textArea = panel.insetBy(6, 0);
    // The text area is inset by 6 on each side, and back buttons lose a further 6 on the tip side.
    if (m_back && layoutIsRightToLeft())
        textArea = {textArea.x, textArea.y, textArea.width - 6, textArea.height};
    else if (m_back)
        textArea = {textArea.x + 6, textArea.y, textArea.width - 6, textArea.height};
    // The title is kept to one line and cut at the tail, with a half-transparent black shadow one
    // point above it.
    drawText(painter, item.title(), itemFont, text, textArea, TextAlignment::Center, 1, LineBreakMode::TruncateTail,
        Color::white(0, 0.5), {0, -1});
}

std::string BarButtonView::accessibilityName() const
{
    // Without an explicit label the title is used, which is empty for an item made only from an
    // image.
    if (!accessibilityLabel().empty())
        return accessibilityLabel();
    return m_item->title();
}

} // namespace orbisend::ui
