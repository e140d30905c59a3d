/*
 * Runs the bottom toolbar of a selecting screen. install lays out Send, a centred count label and
 * Select All. update, given the current counts, rewrites the label and swaps the last item between
 * Select All and Deselect All. The buttons call the Actions given to install, and update does
 * nothing before install has run.
 */
#include "common/screens/SelectionToolbar.h"

#include "foundation/Localization.h"
#include "uikit/Font.h"

namespace orbisend {

void SelectionToolbar::install(ui::ViewController& owner, ui::Color accent, Actions actions)
{
    m_owner = &owner;
    m_actions = std::move(actions);
    m_label = new ui::Label({0, 0, 120, 24});
    m_label->setBackgroundColor(ui::Color::clearColor());
    m_label->setTextColor(accent);
    m_label->setTextAlignment(ui::TextAlignment::Center);
    m_label->setAdjustsFontSizeToFitWidth(true);
    m_label->setFont(ui::Font::fontWithName("Arial-Bold", 17));
    auto send = ui::BarButtonItem::withTitle(
        localized("Send"), ui::BarButtonItemStyle::Done, [this](ui::BarButtonItem&) { m_actions.send(); });
    owner.setToolbarItems({send, ui::BarButtonItem::flexibleSpace(), ui::BarButtonItem::withCustomView(m_label),
        ui::BarButtonItem::flexibleSpace(), selectAllButton()});
}

void SelectionToolbar::update(int selected, int total)
{
    if (m_label == nullptr || m_owner == nullptr)
        return;
    m_label->setText(localizedFormat("Selected: %d", {selected}));
    // The origin is saved before sizeToFit and restored with the new size, so only the label's
    // size changes.
    const ui::Point origin = m_label->frame().origin();
    m_label->sizeToFit();
    m_label->setFrame({origin, m_label->frame().size()});
    // The bar gives the label what room its buttons leave; a longer text may need less.
    if (ui::View* bar = m_label->superview())
        bar->setNeedsLayout();

    ui::BarButtonItems items = m_owner->toolbarItems();
    if (items.empty())
        return;
    // An empty grid still offers Select All. For example, 3 of 3 gives Deselect All, and 2 of 3
    // gives Select All.
    const bool everyOne = total > 0 && selected == total;
    const std::string wanted = localized(everyOne ? "Deselect All" : "Select All");
    // Comparing titles skips replacing the items, and the animated reset, when the right button is
    // already shown.
    if (items.back()->title() == wanted)
        return;
    items.back() = everyOne ? deselectAllButton() : selectAllButton();
    m_owner->setToolbarItems(std::move(items), true);
}

std::shared_ptr<ui::BarButtonItem> SelectionToolbar::selectAllButton()
{
    return ui::BarButtonItem::withTitle(
        localized("Select All"), ui::BarButtonItemStyle::Done, [this](ui::BarButtonItem&) { m_actions.selectAll(); });
}

std::shared_ptr<ui::BarButtonItem> SelectionToolbar::deselectAllButton()
{
    auto button = ui::BarButtonItem::withTitle(localized("Deselect All"), ui::BarButtonItemStyle::Bordered,
        [this](ui::BarButtonItem&) { m_actions.deselectAll(); });
    // Red with the bordered style sets the clearing action apart from the blue Done of Select All.
    button->setTintColor(ui::Color::redColor());
    return button;
}

} // namespace orbisend
