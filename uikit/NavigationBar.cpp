/*
 * Shows one navigation item on a bar: a back button or the item's left views, its right views, and
 * its title text or title view. rebuild removes every item view and builds them again whenever the
 * item, the style, the tint or any shown bar button item changes, then calls layoutSubviews. Left
 * views run from the left edge and right views inward from the right edge, with the title between
 * them. The whole row is mirrored for right-to-left layouts.
 */
#include "uikit/NavigationBar.h"

#include "foundation/Localization.h"
#include "uikit/BarButtonView.h"

namespace orbisend::ui {

// Paints the bar's background; draw calls it with the colour from barColor.
void drawBarBackground(QPainter& painter, const Rect& rect, const Color& color);

NavigationBar::NavigationBar(const Rect& frame)
    : View(frame)
{
    m_titleLabel = new Label;
    m_titleLabel->setFont(Font::boldSystemFontOfSize(20));
    m_titleLabel->setTextColor(Color::whiteColor());
    m_titleLabel->setShadowColor(Color::white(0, 0.5));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    // A long title (a translation) shrinks before it is cut.
    m_titleLabel->setAdjustsFontSizeToFitWidth(true);
    addSubview(m_titleLabel);
}

void NavigationBar::setBarStyle(BarStyle style)
{
    m_style = style;
    rebuild(false);
}

void NavigationBar::setTintColor(std::optional<Color> tint)
{
    m_tint = tint;
    rebuild(false);
}

void NavigationBar::showItem(
    NavigationItem* item, NavigationItem* backItem, std::function<void()> onBack, bool animated)
{
    // The previous item loses its change handler, so its later edits no longer rebuild this bar.
    if (m_item != nullptr && m_item != item)
        m_item->setChangeHandler({});
    m_item = item;
    m_backItem = backItem;
    m_onBack = std::move(onBack);
    if (m_item != nullptr)
        m_item->setChangeHandler([this](bool itemAnimated) { rebuild(itemAnimated); });
    rebuild(animated);
}

void NavigationBar::clearItemViews()
{
    auto drop = [](View* view) {
        // Views owned elsewhere are taken from the bar and released, so their owner keeps them;
        // views the bar made are removed the ordinary way.
        if (view->isOwnedExternally())
            view->takeFromSuperview().release();
        else
            view->removeFromSuperview();
    };
    for (auto& [item, view] : m_left)
        drop(view);
    for (auto& [item, view] : m_right)
        drop(view);
    m_left.clear();
    m_right.clear();
    if (m_backButton != nullptr)
        m_backButton->removeFromSuperview();
    m_backButton = nullptr;
    // The title view is taken back only if it still exists and still sits in this bar.
    if (m_titleView != nullptr && !m_titleViewAlive.expired() && m_titleView->superview() == this)
        m_titleView->takeFromSuperview().release();
    m_titleView = nullptr;
}

void NavigationBar::rebuild(bool animated)
{
    clearItemViews();
    const Color color = barColor(m_style, m_tint);
    std::vector<View*> added;
    auto make = [&](const std::shared_ptr<BarButtonItem>& item) -> View* {
        View* view = item->customView() != nullptr ? item->customView()
                                                   : (item->isSpace() ? nullptr : new BarButtonView(item, color));
        if (view != nullptr) {
            addSubview(view);
            added.push_back(view);
        }
        item->setChangeHandler([this] { rebuild(false); });
        return view;
    };
    if (m_item != nullptr) {
        for (const auto& item : m_item->leftBarButtonItems())
            if (View* view = make(item))
                m_left.emplace_back(item, view);
        for (const auto& item : m_item->rightBarButtonItems())
            if (View* view = make(item))
                m_right.emplace_back(item, view);
        // The back button stands in for left items: it appears only when the item has none, a back
        // item exists and the item does not hide it. Its title falls back to the back item's
        // title, then to "Back".
        if (m_left.empty() && m_backItem != nullptr && !m_item->hidesBackButton()) {
            auto back = m_backItem->backBarButtonItem();
            if (!back) {
                const std::string title = m_backItem->title().empty() ? localized("Back") : m_backItem->title();
                back = BarButtonItem::withTitle(title, BarButtonItemStyle::Bordered);
            }
            auto keep = back;
            m_backButton = new BarButtonView(keep, color, true);
            // Its own targets are cleared, so a tap or the Back key only runs onBack.
            m_backButton->removeAllTargets();
            m_backButton->addKeyEquivalent(KeyEquivalent::Back);
            m_backButton->addTarget(TouchUpInside, [this](Control&) {
                if (m_onBack)
                    m_onBack();
            });
            addSubview(m_backButton);
            added.push_back(m_backButton);
        }
        m_titleLabel->setText(m_item->title());
        m_titleLabel->setHidden(m_item->titleView() != nullptr);
        if (m_item->titleView() != nullptr) {
            m_titleView = m_item->titleView();
            m_titleViewAlive = m_titleView->lifetime();
            addSubview(m_titleView);
        }
    } else {
        m_titleLabel->setText("");
    }
    layoutSubviews();
    setNeedsDisplay();
    if (animated) {
        // Animated rebuilds start the new views at alpha 0 and fade them to 1 over 0.2 s; the
        // title label is not faded.
        for (View* view : added)
            view->applyAlpha(0.0);
        View::animate(0.2, [&] {
            for (View* view : added)
                view->setAlpha(1.0);
        });
    }
}

View* NavigationBar::viewForItem(const BarButtonItem& item) const
{
    // Matches by the identity of the item object, not by equal contents; the back button and
    // spaces give null.
    for (const auto& [shown, view] : m_left)
        if (shown.get() == &item)
            return view;
    for (const auto& [shown, view] : m_right)
        if (shown.get() == &item)
            return view;
    return nullptr;
}

void NavigationBar::layoutSubviews()
{
    constexpr double margin = 5;
    constexpr double gap = 6;
    const double barHeight = frame().height;
    auto widthOf = [](View* view) {
        if (auto* button = dynamic_cast<BarButtonView*>(view))
            return button->preferredWidth();
        return view->frame().width;
    };
    auto heightOf = [&](View* view) {
        // Bar buttons are 30 high; other views keep their height, capped at the bar's, and all are
        // centred vertically.
        return dynamic_cast<BarButtonView*>(view) != nullptr ? 30.0 : std::min(barHeight, view->frame().height);
    };
    double left = margin;
    if (m_backButton != nullptr) {
        const double width = std::min(widthOf(m_backButton), frame().width / 3);
        m_backButton->applyFrame({left, (barHeight - 30) / 2, width, 30});
        left += width + gap;
    }
    for (auto& [item, view] : m_left) {
        const double width = widthOf(view);
        view->applyFrame({left, (barHeight - heightOf(view)) / 2, width, heightOf(view)});
        left += width + gap;
    }
    double right = frame().width - margin;
    // Right items are placed from the edge inward in list order, so the first one is rightmost.
    for (auto& [item, view] : m_right) {
        const double width = widthOf(view);
        right -= width;
        view->applyFrame({right, (barHeight - heightOf(view)) / 2, width, heightOf(view)});
        right -= gap;
    }
    // The title centres on the bar when it can, else in the room between the items.
    const double room = std::max(0.0, std::min(frame().width / 2 - left, right - frame().width / 2));
    double titleWidth = 2 * room;
    double titleX = frame().width / 2 - room;
    const double needed = sizeWithFont(m_titleLabel->text(), m_titleLabel->font()).width;
    if (needed > titleWidth) {
        titleX = left;
        titleWidth = std::max(0.0, right - left);
    }
    m_titleLabel->applyFrame({titleX, 0, titleWidth, barHeight});
    if (m_item != nullptr && m_item->titleView() != nullptr) {
        View* title = m_item->titleView();
        const Size size = title->frame().size();
        // A title view is centred on the whole bar at its own size, whatever room the items take.
        title->applyFrame({(frame().width - size.width) / 2, (barHeight - size.height) / 2, size.width, size.height});
    }
    // Right to left, the back button and the leading items stand on the right.
    if (layoutIsRightToLeft()) {
        // Each frame from the left-to-right pass is mirrored across the bar's width; the centred
        // title view needs no mirroring.
        const double width = frame().width;
        if (m_backButton != nullptr)
            m_backButton->applyFrame(mirroredFrame(m_backButton->frame(), width));
        for (auto& [item, view] : m_left)
            view->applyFrame(mirroredFrame(view->frame(), width));
        for (auto& [item, view] : m_right)
            view->applyFrame(mirroredFrame(view->frame(), width));
        m_titleLabel->applyFrame(mirroredFrame(m_titleLabel->frame(), width));
    }
}

void NavigationBar::draw(QPainter& painter, const Rect& rect)
{
    drawBarBackground(painter, rect, barColor(m_style, m_tint));
}

} // namespace orbisend::ui
