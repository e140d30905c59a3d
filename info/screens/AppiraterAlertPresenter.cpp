/*
 * Shows the rating prompt and the unopened-address notice as alert views. Only the rating alert is
 * kept, through a weak view reference, so that it can be queried and dismissed later.
 */
#include "info/screens/AppiraterAlertPresenter.h"

#include "foundation/Localization.h"

namespace orbisend {

void AppiraterAlertPresenter::showRatingAlert(const RatingAlert& alert, std::function<void(int buttonIndex)> clicked)
{
    // The cancel button comes first, then rate and remind; clicked gets the index the alert
    // reports.
    auto* view = new ui::AlertView(
        alert.title, alert.message, nullptr, alert.cancelButtonTitle, {alert.rateButtonTitle, alert.remindButtonTitle});
    view->setClickedHandler([clicked = std::move(clicked)](ui::AlertView&, int index) { clicked(index); });
    m_ratingAlert = view;
    view->show();
}

bool AppiraterAlertPresenter::isRatingAlertVisible() const
{
    const ui::AlertView* view = m_ratingAlert.get();
    return view != nullptr && view->isVisible();
}

void AppiraterAlertPresenter::showUnopenedAddress(const std::string& address)
{
    auto* view = new ui::AlertView(localized("Program"),
        localizedFormat("No program on this computer opens this address. Copy it to open it yourself:\n%@", {address}),
        nullptr, localized("Ok"));
    view->show();
}

void AppiraterAlertPresenter::dismissRatingAlert()
{
    // Index -1 without animation. The address notice is not kept, so it stays.
    if (ui::AlertView* view = m_ratingAlert.get())
        view->dismissWithClickedButtonIndex(-1, false);
}

} // namespace orbisend
