#include "bluetooth/screens/MBAlertConnectionPresenter.h"

#include "uikit/MBAlertView.h"

namespace orbisend {

void MBAlertConnectionPresenter::addToDisplayQueue(const std::string& body, std::vector<AlertButton> buttons)
{
    ui::MBAlertView* alert = ui::MBAlertView::alertWithBody(body, "", {});
    for (auto& button : buttons)
        alert->addButtonWithText(button.text, static_cast<int>(button.kind), std::move(button.action));
    alert->addToDisplayQueue();
}

} // namespace orbisend
