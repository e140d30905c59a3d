/*
 * Tracks the selector row under a press so that row can time a long press. A press start begins
 * the row's timer, and a scroll or cancel stops it. A lift after the timer already fired is passed
 * on as a cancel, so the row is not selected. A right click opens the person's preview at once.
 */
#include "contacts/screens/ContactsTableView.h"

#include "contacts/screens/SMContactsSelector.h"
#include "contacts/screens/SMContactsSelectorCell.h"

namespace orbisend {

// The weak view turns into null when the pressed row is destroyed during the press, so the raw
// pointer is only used while it is alive.
SMContactsSelectorCell* ContactsTableView::pressedCell() const { return m_pressedAlive ? m_pressed : nullptr; }

void ContactsTableView::touchesBegan(const ui::Touch& touch)
{
    ui::TableView::touchesBegan(touch);
    m_pressed = nullptr;
    m_pressedAlive = {};
    if (const std::optional<ui::IndexPath> path = indexPathForRowAtPoint(touch.location)) {
        m_pressed = dynamic_cast<SMContactsSelectorCell*>(cellForRowAtIndexPath(*path));
        m_pressedAlive = m_pressed;
        if (m_pressed != nullptr)
            m_pressed->startLongPressTimer();
    }
}

void ContactsTableView::touchesMoved(const ui::Touch& touch)
{
    ui::TableView::touchesMoved(touch);
    // A scroll is not a press on a row.
    if (SMContactsSelectorCell* cell = pressedCell(); cell != nullptr && movedDuringTouch())
        cell->cancelLongPressTimer();
}

void ContactsTableView::touchesEnded(const ui::Touch& touch)
{
    SMContactsSelectorCell* cell = pressedCell();
    m_pressed = nullptr;
    // A true result from cancelling the timer ends the touch as cancelled, so the table selects
    // nothing for that lift.
    if (cell != nullptr && cell->cancelLongPressTimer()) {
        ui::TableView::touchesCancelled(touch);
        return;
    }
    ui::TableView::touchesEnded(touch);
}

bool ContactsTableView::secondaryClick(ui::Point at)
{
    const std::optional<ui::IndexPath> path = indexPathForRowAtPoint(at);
    auto* cell = path ? dynamic_cast<SMContactsSelectorCell*>(cellForRowAtIndexPath(*path)) : nullptr;
    // Rows that are not selector rows, or have no selector, leave the click unhandled and report
    // false.
    if (cell == nullptr || cell->parent() == nullptr)
        return false;
    cell->parent()->previewContact(*cell);
    return true;
}

void ContactsTableView::touchesCancelled(const ui::Touch& touch)
{
    if (SMContactsSelectorCell* cell = pressedCell())
        cell->cancelLongPressTimer();
    m_pressed = nullptr;
    ui::TableView::touchesCancelled(touch);
}

} // namespace orbisend
