#pragma once

#include <functional>
#include <optional>

#include "uikit/BarStyle.h"
#include "uikit/Label.h"
#include "uikit/NavigationItem.h"
#include "uikit/View.h"

namespace orbisend::ui {

class BarButtonView;

// The 44-point bar over a navigation stack: the top item's title (or title view) in the middle,
// its left items (or a back button titled after the item below) and its right items.
class NavigationBar : public View {
public:
    explicit NavigationBar(const Rect& frame = {});

    BarStyle barStyle() const { return m_style; }
    void setBarStyle(BarStyle style);
    const std::optional<Color>& tintColor() const { return m_tint; }
    void setTintColor(std::optional<Color> tint);

    // Shows item; backItem (the item below, or null) gives the back button, which calls onBack.
    void showItem(NavigationItem* item, NavigationItem* backItem, std::function<void()> onBack, bool animated);
    NavigationItem* topItem() const { return m_item; }

    Label* titleLabel() const { return m_titleLabel; }
    // The back button, or null when none shows.
    BarButtonView* backButton() const { return m_backButton; }
    // The view showing item (button or custom view), or null.
    View* viewForItem(const BarButtonItem& item) const;

    void layoutSubviews() override;
    void draw(QPainter& painter, const Rect& rect) override;
    static constexpr double height = 44;

private:
    void rebuild(bool animated);
    void clearItemViews();
    BarStyle m_style = BarStyle::Default;
    std::optional<Color> m_tint;
    NavigationItem* m_item = nullptr;
    NavigationItem* m_backItem = nullptr;
    std::function<void()> m_onBack;
    Label* m_titleLabel;
    BarButtonView* m_backButton = nullptr;
    View* m_titleView = nullptr;
    std::weak_ptr<int> m_titleViewAlive;
    std::vector<std::pair<std::shared_ptr<BarButtonItem>, View*>> m_left;
    std::vector<std::pair<std::shared_ptr<BarButtonItem>, View*>> m_right;
};

} // namespace orbisend::ui
