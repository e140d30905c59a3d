#include "info/screens/KPNoticeAlertPresenter.h"

#include "uikit/MBAlertView.h"

namespace orbisend {

void KPNoticeAlertPresenter::presentNotice(NoticeAlert alert)
{
    ui::MBAlertView* view = ui::MBAlertView::alertWithBody(alert.body, "", {});
    for (NoticeAlert::Button& button : alert.buttons)
        view->addButtonWithText(button.title, button.kind, std::move(button.action));
    view->addToDisplayQueue();
}

} // namespace orbisend
