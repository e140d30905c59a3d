/*
 * Queues the updater's alerts for display: the offer with a cancel button and a positive button
 * that runs update, and the installed notice with a single button.
 */
#include "info/screens/HarpyAlertPresenter.h"

#include "uikit/MBAlertView.h"

namespace orbisend {

void HarpyAlertPresenter::showUpdateOffer(const std::string& body, const std::string& cancelTitle,
    const std::string& updateTitle, std::function<void()> update)
{
    ui::MBAlertView* alert = ui::MBAlertView::alertWithBody(body, cancelTitle, {});
    alert->addButtonWithText(updateTitle, ui::MBAlertViewItemTypePositive, std::move(update));
    alert->addToDisplayQueue();
}

void HarpyAlertPresenter::showInstalledUpdate(const std::string& body, const std::string& okTitle)
{
    ui::MBAlertView::alertWithBody(body, okTitle, {})->addToDisplayQueue();
}

} // namespace orbisend
