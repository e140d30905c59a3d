#pragma once

#include <functional>

#include "foundation/RunLoop.h"
#include "uikit/Button.h"
#include "uikit/TableViewCell.h"

namespace orbisend {

class SMContactsSelector;

// A row of the contacts selector: the name over its phone numbers (or e-mail addresses) in the
// accent colour on the row picture, and a check button on the right. Held for a second, it asks
// the selector to show the person.
class SMContactsSelectorCell final : public ui::TableViewCell {
public:
    static constexpr const char* reuseIdentifier = "MyCellID";
    static constexpr double longPressSeconds = 1.0;

    SMContactsSelectorCell(SMContactsSelector* parent, double width, double height);

    SMContactsSelector* parent() const { return m_parent; }
    ui::Button* checkButton() const { return m_checkButton; }
    void setChecked(bool checked);
    void setCheckButtonShown(bool shown, bool touchable);
    // What a tap on the check button does.
    void setCheckAction(std::function<void(SMContactsSelectorCell&)> action) { m_checkAction = std::move(action); }

    // The table reports the touches on the row: a press starts the timer, lifting or cancelling
    // stops it. Returns whether the press became a long press.
    void startLongPressTimer();
    bool cancelLongPressTimer();

    // Room kept on the right for the table's section index, so the check button stays clear of it.
    void setIndexInset(double inset);

    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    SMContactsSelector* m_parent;
    ui::Button* m_checkButton;
    std::function<void(SMContactsSelectorCell&)> m_checkAction;
    Timer long_press_timer;
    bool m_longPressed = false;
    bool m_checked = false;
    double m_indexInset = 0;
};

} // namespace orbisend
