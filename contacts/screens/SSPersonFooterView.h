#pragma once

#include "uikit/Button.h"
#include "uikit/View.h"

namespace orbisend {

// The detail view's footer: "Edit Contact" and "Delete Contact" side by side, stretching with
// the width.
class SSPersonFooterView final : public ui::View {
public:
    explicit SSPersonFooterView(const ui::Rect& frame);

    ui::Button* editButton() const { return m_editButton; }
    ui::Button* deleteButton() const { return m_deleteButton; }
    void layoutSubviews() override;

private:
    ui::Button* m_editButton;
    ui::Button* m_deleteButton;
};

} // namespace orbisend
