/*
 * Turns a list of bar items into subviews and lays them out across the bar. rebuild makes one view
 * per item that needs one: the item's own custom view, or a new BarButtonView in the bar's colour;
 * spaces get no view. It hooks each item's change handler so that any item change rebuilds the
 * whole bar, then lays out and repaints. Changing the style or tint also rebuilds, so that buttons
 * are recreated in the new colour. The destructor and setItems clear the handlers of the items
 * they drop, because those handlers capture this bar.
 */
#include "uikit/Toolbar.h"

#include <QPainter>

#include "uikit/BarButtonView.h"

namespace orbisend::ui {

void drawBarBackground(QPainter& painter, const Rect& rect, const Color& color);

void drawBarBackground(QPainter& painter, const Rect& rect, const Color& color)
{
    // A glossy vertical gradient: the top half runs from lighter to slightly lighter, there is a
    // sharp step to the base colour between 0.5 and 0.51, and the bottom ends darker.
    QLinearGradient gradient(0, rect.y, 0, rect.maxY());
    const QColor base = color.toQColor();
    gradient.setColorAt(0, base.lighter(135));
    gradient.setColorAt(0.5, base.lighter(110));
    gradient.setColorAt(0.51, base);
    gradient.setColorAt(1, base.darker(115));
    painter.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height), gradient);
    painter.setPen(QPen(base.darker(160), 1));
    // The hairline sits half a point above the bottom edge, so the 1-wide pen falls on the last
    // row inside the rect.
    painter.drawLine(QPointF(rect.x, rect.maxY() - 0.5), QPointF(rect.maxX(), rect.maxY() - 0.5));
}

Toolbar::Toolbar(const Rect& frame)
    : View(frame)
{ }

Toolbar::~Toolbar()
{
    // The handlers capture this bar; clearing them stops later changes to an item from rebuilding
    // a destroyed bar.
    for (const auto& item : m_items)
        item->setChangeHandler({});
}

void Toolbar::setBarStyle(BarStyle style)
{
    m_style = style;
    rebuild();
}

void Toolbar::setTintColor(std::optional<Color> tint)
{
    m_tint = tint;
    rebuild();
}

void Toolbar::setItems(BarButtonItems items, bool animated)
{
    for (const auto& item : m_items)
        item->setChangeHandler({});
    m_items = std::move(items);
    rebuild();
    if (animated) {
        // applyAlpha bypasses the animator, so the new views start fully transparent at once; the
        // animation block then records setAlpha(1) and they fade in over 0.2 s.
        for (View* view : m_itemViews)
            view->applyAlpha(0.0);
        const auto views = m_itemViews;
        View::animate(0.2, [&] {
            for (View* view : views)
                view->setAlpha(1.0);
        });
    }
}

void Toolbar::rebuild()
{
    for (View* view : m_itemViews) {
        // A custom view owned elsewhere is detached without being deleted: takeFromSuperview hands
        // over ownership and release drops it again. Other views are removed, which schedules
        // their deletion on the main run loop.
        if (view->isOwnedExternally())
            view->takeFromSuperview().release();
        else
            view->removeFromSuperview();
    }
    m_itemViews.clear();
    const Color color = barColor(m_style, m_tint);
    for (const auto& item : m_items) {
        View* view = nullptr;
        if (item->customView() != nullptr)
            view = item->customView();
        else if (!item->isSpace())
            view = new BarButtonView(item, color);
        if (view != nullptr)
            addSubview(view);
        m_itemViews.push_back(view);
        // The handler is reinstalled on every rebuild.
        item->setChangeHandler([this] { rebuild(); });
    }
    // Spaces have no view; keep the list aligned with the items.
    std::erase(m_itemViews, nullptr);
    // Called directly because the frame did not change, so applyFrame would not lay out.
    layoutSubviews();
    setNeedsDisplay();
}

View* Toolbar::viewForItem(const BarButtonItem& item) const
{
    // A custom view counts only while it is a subview of this bar.
    if (item.customView() != nullptr)
        return item.customView()->superview() == this ? item.customView() : nullptr;
    for (View* view : m_itemViews)
        if (auto* button = dynamic_cast<BarButtonView*>(view); button != nullptr && &button->item() == &item)
            return button;
    return nullptr;
}

void Toolbar::layoutSubviews()
{
    constexpr double margin = 6;
    constexpr double gap = 10;
    const double barHeight = frame().height;
    std::vector<double> widths;
    double used = 0;
    int flexible = 0;
    for (const auto& item : m_items) {
        double width = 0;
        // Flexible spaces count as width 0 here and get their share later; fixed spaces use the
        // item's width, custom views their current width, and buttons their preferred width.
        if (item->isFlexibleSpace())
            ++flexible;
        else if (item->isFixedSpace())
            width = item->width();
        else if (item->customView() != nullptr)
            width = item->customView()->frame().width;
        else if (View* view = viewForItem(*item))
            width = static_cast<BarButtonView*>(view)->preferredWidth();
        widths.push_back(width);
        used += width;
    }
    // Spaces count as items too, so n items always have n-1 gaps.
    const double gaps = m_items.empty() ? 0 : gap * static_cast<double>(m_items.size() - 1);
    // Buttons titled in a longer language take their room from the custom views between them
    // (a label shrinks its text), rather than pushing the last button off the bar.
    const double room = frame().width - 2 * margin - gaps;
    double custom = 0;
    for (std::size_t index = 0; index < m_items.size(); ++index)
        if (m_items[index]->customView() != nullptr)
            custom += widths[index];
    // For example, a bar 320 wide with three items has room 320-12-20 = 288; if used is 330 and a
    // single custom view is 100 wide, cut = min(100, 42) = 42 and that view shrinks to 58. With
    // several custom views the cut is shared in proportion to their widths.
    if (used > room && custom > 0) {
        const double cut = std::min(custom, used - room);
        for (std::size_t index = 0; index < m_items.size(); ++index)
            if (m_items[index]->customView() != nullptr)
                widths[index] -= cut * widths[index] / custom;
    }
    const double spare = std::max(0.0, frame().width - 2 * margin - used - gaps);
    double x = margin;
    for (std::size_t index = 0; index < m_items.size(); ++index) {
        const auto& item = m_items[index];
        // The division runs only for a flexible item, so flexible is at least 1 there; leftover
        // space is split evenly among the flexible spaces.
        double width = item->isFlexibleSpace() ? spare / flexible : widths[index];
        if (View* view = viewForItem(*item)) {
            // Buttons are 30 tall; custom views keep their height, capped at the bar's height.
            // Both are centred vertically.
            const double height = item->customView() != nullptr ? std::min(barHeight, view->frame().height) : 30;
            const Rect placed {x, (barHeight - height) / 2, width, height};
            // Right to left, the first item stands on the right.
            view->applyFrame(layoutIsRightToLeft() ? mirroredFrame(placed, frame().width) : placed);
        }
        // x advances even for spaces, which have no view.
        x += width + gap;
    }
}

void Toolbar::draw(QPainter& painter, const Rect& rect) { drawBarBackground(painter, rect, barColor(m_style, m_tint)); }

} // namespace orbisend::ui
