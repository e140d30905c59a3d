#pragma once

#include <optional>

#include "uikit/BarButtonItem.h"
#include "uikit/BarStyle.h"
#include "uikit/View.h"

namespace orbisend::ui {

// A 44-point bar of items laid out left to right; flexible spaces share what is left over,
// fixed spaces and custom views keep their widths. Setting items animated fades the new ones in.
class Toolbar : public View {
public:
    explicit Toolbar(const Rect& frame = {});
    ~Toolbar() override;

    BarStyle barStyle() const { return m_style; }
    void setBarStyle(BarStyle style);
    const std::optional<Color>& tintColor() const { return m_tint; }
    void setTintColor(std::optional<Color> tint);

    const BarButtonItems& items() const { return m_items; }
    void setItems(BarButtonItems items, bool animated = false);
    // The view showing item (a button, or the item's custom view); null for spaces and strangers.
    View* viewForItem(const BarButtonItem& item) const;

    void layoutSubviews() override;
    void draw(QPainter& painter, const Rect& rect) override;
    static constexpr double height = 44;

private:
    void rebuild();
    BarStyle m_style = BarStyle::Default;
    std::optional<Color> m_tint;
    BarButtonItems m_items;
    std::vector<View*> m_itemViews;
};

} // namespace orbisend::ui
