/*
 * Builds one row of the contacts selector and tracks its check state and long press. The
 * constructor lays out the stretched row picture, the label colours and a custom check button; a
 * tap on the button runs whatever action the selector set with setCheckAction. The table calls
 * startLongPressTimer when a press begins and cancelLongPressTimer when it ends. If the timer
 * fires first, the cell marks itself long-pressed and asks its parent selector to preview the
 * person, and the lift then reads and clears that mark.
 */
#include "contacts/screens/SMContactsSelectorCell.h"

#include <utility>

#include "contacts/screens/SMContactsSelector.h"
#include "uikit/ImageView.h"

namespace orbisend {

namespace {

// Text colour of the name line in every row.
const ui::Color accent = ui::Color::rgb255(46, 203, 243);

} // namespace

SMContactsSelectorCell::SMContactsSelectorCell(SMContactsSelector* parent, double width, double height)
    : ui::TableViewCell(ui::TableViewCellStyle::Subtitle, reuseIdentifier)
    , m_parent(parent)
{
    auto* background = new ui::ImageView(ui::Rect {0, 0, width, height});
    background->setImage(ui::Image::named("cell_contacts.png").stretchableImage(5, 0));
    setBackgroundView(background);
    setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    textLabel()->setTextColor(accent);
    textLabel()->setBackgroundColor(ui::Color::clearColor());
    detailTextLabel()->setBackgroundColor(ui::Color::clearColor());
    detailTextLabel()->setTextColor(ui::Color::white(0.42));

    const ui::Image unchecked = ui::Image::named("unchecked");
    m_checkButton = new ui::Button(ui::ButtonType::Custom, {{0, 0}, unchecked.size()});
    m_checkButton->setImage(unchecked);
    m_checkButton->setAccessibilityLabel("unchecked");
    // m_checkAction is read at tap time, so an action set after construction or on reuse is the
    // one that runs; with none set, a tap does nothing.
    m_checkButton->addTarget(ui::TouchUpInside, [this](ui::Control&) {
        if (m_checkAction)
            m_checkAction(*this);
    });
    setAccessoryView(m_checkButton);
}

void SMContactsSelectorCell::setChecked(bool checked)
{
    m_checked = checked;
    m_checkButton->setImage(ui::Image::named(checked ? "checked" : "unchecked"));
    m_checkButton->setAccessibilityLabel(checked ? "checked" : "unchecked");
}

void SMContactsSelectorCell::setCheckButtonShown(bool shown, bool touchable)
{
    m_checkButton->setHidden(!shown);
    m_checkButton->setUserInteractionEnabled(touchable);
}

void SMContactsSelectorCell::startLongPressTimer()
{
    m_longPressed = false;
    // The block holds only a weak lifetime token, so it returns without touching the cell if the
    // cell is gone when the second has passed. The flag is cleared first so an earlier long press
    // does not carry over into this press.
    long_press_timer = Timer::once(RunLoop::main(), longPressSeconds, [this, alive = lifetime()] {
        if (alive.expired())
            return;
        m_longPressed = true;
        if (m_parent != nullptr)
            m_parent->previewContact(*this);
    });
}

bool SMContactsSelectorCell::cancelLongPressTimer()
{
    long_press_timer.invalidate();
    // Returns the flag and clears it in one step, so a second lift or cancel for the same press
    // reports false.
    return std::exchange(m_longPressed, false);
}

void SMContactsSelectorCell::setIndexInset(double inset)
{
    if (m_indexInset == inset)
        return;
    m_indexInset = inset;
    setNeedsLayout();
}

void SMContactsSelectorCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    // Runs after the base layout has placed the accessory, then moves the button left by the
    // inset; with an inset of 0 the button stays where the base layout put it.
    if (m_indexInset > 0)
        m_checkButton->applyFrame(m_checkButton->frame().offsetBy(-m_indexInset, 0));
}

void SMContactsSelectorCell::prepareForReuse()
{
    ui::TableViewCell::prepareForReuse();
    // The press that fired may still be down: its lift must still know it was a long press.
    long_press_timer.invalidate();
}

} // namespace orbisend
