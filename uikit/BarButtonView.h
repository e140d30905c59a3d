#pragma once

#include <memory>

#include "uikit/BarButtonItem.h"
#include "uikit/BarStyle.h"
#include "uikit/Control.h"

namespace orbisend::ui {

// How a bar shows one titled or pictured bar button item: a plain glyph, a bordered panel, or the
// blue "done" panel, in the bar's colour or the item's tint. Tapping it triggers the item.
class BarButtonView final : public Control {
public:
    BarButtonView(std::shared_ptr<BarButtonItem> item, Color barColor, bool backStyle = false);

    BarButtonItem& item() const { return *m_item; }
    // The width the item needs at the bar's height.
    double preferredWidth() const;
    void setBarColor(const Color& color);
    void draw(QPainter& painter, const Rect& rect) override;
    std::string accessibilityName() const override;

private:
    std::shared_ptr<BarButtonItem> m_item;
    Color m_barColor;
    bool m_back;
};

} // namespace orbisend::ui
