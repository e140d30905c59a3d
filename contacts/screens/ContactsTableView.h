#pragma once

#include "uikit/TableView.h"

namespace orbisend {

class SMContactsSelectorCell;

// The selector's tables: they tell the row under a press when the press starts and ends, so the
// row can time a long press, and a press that became a long press selects nothing when lifted.
class ContactsTableView final : public ui::TableView {
public:
    using ui::TableView::TableView;

    void touchesBegan(const ui::Touch& touch) override;
    void touchesMoved(const ui::Touch& touch) override;
    void touchesEnded(const ui::Touch& touch) override;
    void touchesCancelled(const ui::Touch& touch) override;
    // The right button shows the person at once, as a held press does.
    bool secondaryClick(ui::Point at) override;

private:
    SMContactsSelectorCell* pressedCell() const;
    SMContactsSelectorCell* m_pressed = nullptr;
    ui::WeakView<ui::View> m_pressedAlive;
};

} // namespace orbisend
