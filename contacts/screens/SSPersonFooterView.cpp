/*
 * Builds the detail view's footer from two bold, rounded buttons that share one style, and places
 * them side by side each time the view is laid out.
 */
#include "contacts/screens/SSPersonFooterView.h"

#include <cmath>

#include "foundation/Localization.h"

namespace orbisend {

namespace {

ui::Button* footerButton(const std::string& title)
{
    auto* button = new ui::Button(ui::ButtonType::RoundedRect);
    button->setTitle(title);
    button->setTitleColor(ui::Color::rgb(0.318, 0.4, 0.569));
    button->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(12));
    return button;
}

} // namespace

SSPersonFooterView::SSPersonFooterView(const ui::Rect& frame)
    : ui::View(frame)
    , m_editButton(footerButton(localized("Edit Contact")))
    , m_deleteButton(footerButton(localized("Delete Contact")))
{
    setAutoresizingMask(ui::FlexibleWidth);
    addSubview(m_editButton);
    addSubview(m_deleteButton);
    layoutSubviews();
}

void SSPersonFooterView::layoutSubviews()
{
    // Each button takes half the width less 15, which leaves 10 points at each edge and between
    // them: at width 320, each is 145 wide, at x 10 and 165.
    const double width = std::ceil(frame().width / 2) - 15;
    m_editButton->setFrame({10, 10, width, 44});
    m_deleteButton->setFrame({width + 20, 10, width, 44});
}

} // namespace orbisend
