#include "info/screens/KPNoticeAlertPresenter.h"

#include "uikit/Image.h"
#include "uikit/MBAlertView.h"

namespace orbisend {

void KPNoticeAlertPresenter::presentNotice(NoticeAlert alert)
{
    ui::MBAlertView* view = ui::MBAlertView::alertWithBody(alert.body, "", {});
    // A picture that does not decode leaves the notice without one; its text still shows.
    if (!alert.picture.empty())
        view->imageView()->setImage(ui::Image::fromData(alert.picture.data(), alert.picture.size()));
    for (NoticeAlert::Button& button : alert.buttons)
        view->addButtonWithText(button.title, button.kind, std::move(button.action));
    view->addToDisplayQueue();
}

} // namespace orbisend
